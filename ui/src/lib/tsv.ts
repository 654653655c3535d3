// Cells of the tab-separated tables the interface copies for a spreadsheet.
// A tab or a line break inside a cell would break its row, so each becomes
// a space; a cell that a spreadsheet would run as a formula once pasted (it
// begins with "=", "+", "@" or "-", and is no number or list of numbers such
// as a coordinate pair) gets a leading apostrophe, which spreadsheets read
// as "this is text", as the core's CSV export writes it.
const NUMBERS = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?([ ,;]+[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?)*$/;

export function tsvCell(text: string): string {
  const cell = text.replace(/[\t\r\n]+/g, ' ');
  const first = cell.charAt(0);
  if (first === '=' || first === '@') return `'${cell}`;
  if ((first === '+' || first === '-') && !NUMBERS.test(cell)) return `'${cell}`;
  return cell;
}

// One row of cells, tab-separated.
export function tsvRow(cells: readonly string[]): string {
  return cells.map(tsvCell).join('\t');
}
