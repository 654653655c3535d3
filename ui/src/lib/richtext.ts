// What the rich-text editor accepts. Pasted HTML from word processors is
// stripped of their markup first; then only the editor's own elements stay.

const OFFICE_TAG = /<\/?(?:o|w|m|v|st1):[^>]*>/gi;
const DROPPED_ATTRS = /\s(?:class|style|lang|align|face|size|color|width|height|id|dir)\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi;

export function cleanPastedHtml(html: string): string {
  let s = html;
  s = s.replace(/<!--[\s\S]*?-->/g, '');
  s = s.replace(/<(?:xml|style|meta|link|title)\b[\s\S]*?(?:<\/(?:xml|style|title)>|>)/gi, '');
  s = s.replace(OFFICE_TAG, '');
  s = s.replace(/<\/?(?:font|span)\b[^>]*>/gi, '');
  s = s.replace(/<([a-z][a-z0-9]*)\b([^>]*)>/gi, (_m, tag: string, attrs: string) => `<${tag}${attrs.replace(DROPPED_ATTRS, '')}>`);
  s = s.replace(/<p\b[^>]*>(?:\s|&nbsp;|&#160;|\u00a0)*<\/p>/gi, '');
  return s;
}

// The elements of the editor's schema and the attributes it keeps.
export const EDITOR_TAGS = ['p', 'h3', 'h4', 'b', 'strong', 'i', 'em', 'u', 'ul', 'ol', 'li', 'blockquote', 'a', 'img', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'br'];
export const EDITOR_ATTRS = ['href', 'src', 'alt', 'title', 'colspan', 'rowspan'];

// An editor that holds nothing hands over an empty text, not an empty paragraph.
export function normaliseEditorHtml(html: string): string {
  const t = html.trim();
  if (/^(?:<p>(?:\s|<br\s*\/?>)*<\/p>|<br\s*\/?>)*$/i.test(t)) return '';
  return t;
}

// Typed addresses become links: a bare web address at the end of a text.
export function looksLikeUrl(text: string): boolean {
  return /^(https?:\/\/|www\.)\S+\.\S+$/i.test(text.trim());
}
