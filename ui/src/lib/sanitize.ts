// Stored HTML (topic contents, definitions, versions) comes from users,
// imports and online services; it is only ever put into the page through
// here. Names and other plain texts never take this road: they go in as text.
import DOMPurify from 'dompurify';
import { EDITOR_ATTRS, EDITOR_TAGS } from './richtext';

export function safeHtml(html: string | null | undefined): string {
  if (!html) return '';
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true }, FORBID_TAGS: ['style', 'form', 'input', 'button'], FORBID_ATTR: ['style'] });
}

// Stored HTML brought to the rich-text editor's schema: what the editor
// shows and what it hands back hold nothing else.
export function editorHtml(html: string | null | undefined): string {
  if (!html) return '';
  return DOMPurify.sanitize(html, { ALLOWED_TAGS: EDITOR_TAGS, ALLOWED_ATTR: EDITOR_ATTRS });
}

// An assistant's answer after its light markup (ai_markup.ts): the few
// elements that markup makes and nothing else, not even attributes.
const ANSWER_TAGS = ['p', 'br', 'ul', 'ol', 'li', 'h4', 'code', 'b', 'strong', 'i', 'em'];

export function answerHtml(html: string | null | undefined): string {
  if (!html) return '';
  return DOMPurify.sanitize(html, { ALLOWED_TAGS: ANSWER_TAGS, ALLOWED_ATTR: [] });
}
