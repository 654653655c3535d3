// The assistant's answers as light markup. Models write a little Markdown
// and sometimes a few inline tags; everything is escaped first and only the
// shapes below are turned back into elements, so an answer can never bring
// its own markup. The result still goes through the sanitiser before it
// reaches the page.

export function escapeText(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

const LIST_LINE = /^\s*(?:[-*•]|\d+[.)])\s+/;
const HEADING = /^(#{1,4}) (.*)$/;

// Inline marks inside one escaped line or block. Code spans are cut out
// first so that marks inside them stay literal.
export function inlineMarks(escaped: string): string {
  const parts = escaped.split(/(`[^`]+`)/);
  return parts
    .map((part, i) => {
      if (i % 2 === 1) return `<code>${part.slice(1, -1)}</code>`;
      let s = part.replace(/&lt;(\/?)(i|em|b|strong)&gt;/g, '<$1$2>');
      s = s.replace(/\*\*(?=\S)(.+?)\*\*/g, '<b>$1</b>');
      s = s.replace(/(^|[\s(])\*(?=[^\s*])([^*]*?)\*/g, '$1<i>$2</i>');
      s = s.replace(/(^|[\s(])_(?=[^\s_])([^_]*?)_/g, '$1<i>$2</i>');
      return s;
    })
    .join('');
}

function blockHtml(block: string): string {
  const lines = block.split('\n');
  if (lines.every((l) => LIST_LINE.test(l))) {
    const numbered = /^\s*\d/.test(lines[0]);
    const items = lines.map((l) => `<li>${inlineMarks(l.replace(LIST_LINE, ''))}</li>`).join('');
    return numbered ? `<ol>${items}</ol>` : `<ul>${items}</ul>`;
  }
  if (lines.length === 1) {
    const h = HEADING.exec(lines[0]);
    if (h) return `<h4>${inlineMarks(h[2])}</h4>`;
  }
  return `<p>${lines.map(inlineMarks).join('<br>')}</p>`;
}

export function lightMarkup(text: string): string {
  const escaped = escapeText(text.replace(/\r\n?/g, '\n'));
  return escaped
    .split(/\n{2,}/)
    .filter((b) => b.trim() !== '')
    .map(blockHtml)
    .join('');
}
