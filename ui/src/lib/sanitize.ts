// Stored HTML (topic contents, definitions, versions) comes from users,
// imports and online services; it is only ever put into the page through
// here. Names and other plain texts never take this road: they go in as text.
import DOMPurify, { type Config } from 'dompurify';
import { EDITOR_ATTRS, EDITOR_TAGS } from './richtext';

// One sanitizer per set of rules, its rules read once: handed over with each
// call, they are parsed again every time (a few milliseconds, the whole of
// the call for a taxon's name), and a list of taxa or a page of topics
// makes hundreds of calls. The answer depends on the text alone, so the
// short texts seen last are answered from memory: each call otherwise
// parses its text into a document of its own.
const REMEMBERED = 2000;
const REMEMBERED_LENGTH = 4096;

function purifier(cfg: Config): (html: string) => string {
  let p: ReturnType<typeof DOMPurify> | null = null;
  const seen = new Map<string, string>();
  return (html) => {
    const known = seen.get(html);
    if (known !== undefined) return known;
    if (!p) {
      p = DOMPurify(window);
      p.setConfig(cfg);
    }
    const clean = p.sanitize(html) as string;
    if (html.length <= REMEMBERED_LENGTH) {
      if (seen.size >= REMEMBERED) seen.delete(seen.keys().next().value as string);
      seen.set(html, clean);
    }
    return clean;
  };
}

const pageHtml = purifier({
  USE_PROFILES: { html: true },
  FORBID_TAGS: ['style', 'form', 'input', 'button'],
  FORBID_ATTR: ['style'],
});

export function safeHtml(html: string | null | undefined): string {
  if (!html) return '';
  return pageHtml(html);
}

// Stored HTML brought to the rich-text editor's schema: what the editor
// shows and what it hands back hold nothing else.
const editorOnly = purifier({ ALLOWED_TAGS: EDITOR_TAGS, ALLOWED_ATTR: EDITOR_ATTRS });

export function editorHtml(html: string | null | undefined): string {
  if (!html) return '';
  return editorOnly(html);
}

// An assistant's answer after its light markup (ai_markup.ts): the few
// elements that markup makes and nothing else, not even attributes.
const ANSWER_TAGS = ['p', 'br', 'ul', 'ol', 'li', 'h4', 'code', 'b', 'strong', 'i', 'em'];
const answerOnly = purifier({ ALLOWED_TAGS: ANSWER_TAGS, ALLOWED_ATTR: [] });

export function answerHtml(html: string | null | undefined): string {
  if (!html) return '';
  return answerOnly(html);
}
