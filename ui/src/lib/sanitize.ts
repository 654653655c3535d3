// Stored HTML (topic contents, definitions, versions) comes from users,
// imports and online services; it is only ever put into the page through
// here. Names and other plain texts never take this road: they go in as text.
import DOMPurify from 'dompurify';

export function safeHtml(html: string | null | undefined): string {
  if (!html) return '';
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true }, FORBID_TAGS: ['style', 'form', 'input', 'button'], FORBID_ATTR: ['style'] });
}
