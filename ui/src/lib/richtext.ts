// What the rich-text editor accepts. Pasted HTML from word processors is
// stripped of their markup first; then only the editor's own elements stay.
import type { AnyExtension } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import Image from '@tiptap/extension-image';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import { Placeholder } from '@tiptap/extensions';
import { keyLabel, type Platform } from './platform';

const OFFICE_TAG = /<\/?(?:o|w|m|v|st1):[^>]*>/gi;
const DROPPED_ATTRS = /\s(?:class|style|lang|align|face|size|color|width|height|id|dir)\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi;

export function cleanPastedHtml(html: string): string {
  let s = html;
  s = s.replace(/<!--[\s\S]*?-->/g, '');
  // Word's head carries style sheets and settings whose text is no content.
  s = s.replace(/<(xml|style|title|script)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, '');
  s = s.replace(/<(?:meta|link)\b[^>]*>/gi, '');
  // Google Docs wraps the whole copy in a <b> whose style undoes it; with the
  // style gone it would make everything bold.
  s = s.replace(/<b\b[^>]*\bid=["']?docs-internal-guid[^>]*>([\s\S]*)<\/b>/i, '$1');
  s = s.replace(OFFICE_TAG, '');
  s = s.replace(/<\/?(?:font|span)\b[^>]*>/gi, '');
  s = s.replace(/<([a-z][a-z0-9]*)\b([^>]*)>/gi, (_m, tag: string, attrs: string) => `<${tag}${attrs.replace(DROPPED_ATTRS, '')}>`);
  s = s.replace(/<p\b[^>]*>(?:\s|&nbsp;|&#160;|\u00a0)*<\/p>/gi, '');
  return s;
}

// The elements of the editor's schema and the attributes it keeps.
export const EDITOR_TAGS = ['p', 'h3', 'h4', 'b', 'strong', 'i', 'em', 'u', 'ul', 'ol', 'li', 'blockquote', 'a', 'img', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'br'];
export const EDITOR_ATTRS = ['href', 'src', 'alt', 'title', 'colspan', 'rowspan'];

// An editor that holds nothing hands over an empty text, not an empty
// paragraph; cells that span one row and column say nothing.
export function normaliseEditorHtml(html: string): string {
  const t = html.trim();
  if (/^(?:<p>(?:\s|<br\s*\/?>)*<\/p>|<br\s*\/?>)*$/i.test(t)) return '';
  return t.replace(/<(t[dh])((?:\s[^>]*)?)>/gi, (_m, tag: string, attrs: string) => `<${tag}${attrs.replace(/\s(?:colspan|rowspan)="1"/gi, '')}>`);
}

// Typed addresses become links: a bare web address at the end of a text.
export function looksLikeUrl(text: string): boolean {
  return /^(https?:\/\/|www\.)\S+\.\S+$/i.test(text.trim());
}

// The editor's schema: paragraphs, headings 3 and 4, bold, italic,
// underline, lists, quotes, links, block images and plain tables. Links are
// edited, not followed; the stored HTML carries no target or rel of ours.
export function editorExtensions(placeholder: string): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: { levels: [3, 4] },
      code: false,
      codeBlock: false,
      strike: false,
      horizontalRule: false,
      // The stored HTML is what the user wrote; no empty paragraph is added.
      trailingNode: false,
      link: {
        openOnClick: false,
        autolink: true,
        linkOnPaste: true,
        shouldAutoLink: looksLikeUrl,
        HTMLAttributes: { target: null, rel: null, class: null },
      },
    }),
    Image.configure({ inline: false, allowBase64: false }),
    Table.configure({ resizable: false }),
    TableRow,
    TableHeader,
    TableCell,
    Placeholder.configure({ placeholder }),
  ];
}

export type ToolKey = 'bold' | 'italic' | 'underline' | 'h3' | 'ul' | 'ol' | 'quote' | 'link' | 'table' | 'image' | 'clear' | 'undo' | 'redo';

// The toolbar's texts, with the key hints written the way this desktop
// writes them.
export function toolbarLabels(p?: Platform): Record<ToolKey, string> {
  const k = (acc: string) => keyLabel(acc, p);
  return {
    bold: `Tebal (${k('CmdOrCtrl+B')})`,
    italic: `Miring (${k('CmdOrCtrl+I')}) — untuk nama ilmiah`,
    underline: `Garis bawah (${k('CmdOrCtrl+U')})`,
    h3: 'Subjudul',
    ul: 'Daftar berpoin',
    ol: 'Daftar bernomor',
    quote: 'Kutipan',
    link: 'Tautan',
    table: 'Tabel 3×3',
    image: 'Gambar dari URL',
    clear: 'Hapus format',
    undo: `Urungkan (${k('CmdOrCtrl+Z')})`,
    redo: `Ulangi (${k('Shift+CmdOrCtrl+Z')})`,
  };
}
