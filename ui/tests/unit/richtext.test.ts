import { describe, expect, it } from 'vitest';
import { getSchema } from '@tiptap/core';
import { cleanPastedHtml, editorExtensions, looksLikeUrl, normaliseEditorHtml, toolbarLabels } from '../../src/lib/richtext';

describe('pasted HTML', () => {
  it('drops the markup of Word', () => {
    const word =
      '<html xmlns:o="urn:schemas-microsoft-com:office:office"><head><meta charset="utf-8"><title>Dok</title><style>p.MsoNormal{margin:0}</style></head>' +
      '<!--[if gte mso 9]><xml><o:OfficeDocumentSettings/></xml><![endif]-->' +
      '<p class="MsoNormal" style="margin:0cm" lang="id" align="left"><span style="font-size:12pt"><b>Daun</b> tunggal<o:p></o:p></span></p>' +
      '<p class="MsoNormal">&nbsp;</p><p> </p>' +
      '<p><font face="Arial" color="red" size="3">bunga</font> <i>Rafflesia</i></p>';
    expect(cleanPastedHtml(word)).toBe('<html xmlns:o="urn:schemas-microsoft-com:office:office"><head></head><p><b>Daun</b> tunggal</p><p>bunga <i>Rafflesia</i></p>');
  });

  it('keeps links, tables and headings of Google Docs but not their ids and styles', () => {
    const docs = '<meta charset="utf-8"><b id="docs-internal-guid-1" style="font-weight:normal"><h3 dir="ltr" id="h.1">Habitat</h3><table width="600"><tr><td style="x" height="20"><a href="https://contoh.org" class="c1">sumber</a></td></tr></table></b>';
    expect(cleanPastedHtml(docs)).toBe('<h3>Habitat</h3><table><tr><td><a href="https://contoh.org">sumber</a></td></tr></table>');
    // Its wrapper goes, a bold word of its own stays.
    expect(cleanPastedHtml('<b style="font-weight:normal;" id="docs-internal-guid-2"><p>Daun <b>tunggal</b></p></b><br>')).toBe('<p>Daun <b>tunggal</b></p><br>');
  });
});

describe('editor output', () => {
  it.each([
    ['', ''],
    ['<p><br></p>', ''],
    ['<p> </p><p><br/></p>', ''],
    ['<br>', ''],
    ['<p>isi</p>', '<p>isi</p>'],
    ['<table><tbody><tr><th colspan="1" rowspan="1"><p>a</p></th><td colspan="2" rowspan="1"><p>b</p></td></tr></tbody></table>',
      '<table><tbody><tr><th><p>a</p></th><td colspan="2"><p>b</p></td></tr></tbody></table>'],
  ])('%j is handed over as %j', (html, want) => {
    expect(normaliseEditorHtml(html)).toBe(want);
  });

  it('knows typed web addresses', () => {
    expect(looksLikeUrl('https://gbif.org/species/1')).toBe(true);
    expect(looksLikeUrl('www.kew.org')).toBe(true);
    expect(looksLikeUrl('Rafflesia.arnoldii')).toBe(false);
    expect(looksLikeUrl('https://')).toBe(false);
  });
});

describe('editor schema', () => {
  const extensions = editorExtensions('Tulis isi di sini…');
  const schema = getSchema(extensions);

  it('holds the allowed content and nothing else', () => {
    expect(Object.keys(schema.nodes).sort()).toEqual(
      ['blockquote', 'bulletList', 'doc', 'hardBreak', 'heading', 'image', 'listItem', 'orderedList', 'paragraph', 'table', 'tableCell', 'tableHeader', 'tableRow', 'text'].sort(),
    );
    expect(Object.keys(schema.marks).sort()).toEqual(['bold', 'italic', 'link', 'underline']);
    // Headings of levels 3 and 4 only: an <h1> or <h2> is read as a paragraph.
    const headingTags = (schema.nodes.heading.spec.parseDOM ?? []).map((r) => (r as { tag?: string }).tag);
    expect(headingTags).toEqual(['h3', 'h4']);
    expect(schema.nodes.image.isBlock).toBe(true);
  });

  it('edits links without following them, and tables without resizing', () => {
    const option = (name: string) => extensions.find((e) => e.name === name)?.options as Record<string, unknown>;
    const kit = option('starterKit') as { link: Record<string, unknown> };
    expect(kit.link.openOnClick).toBe(false);
    expect(kit.link.autolink).toBe(true);
    expect(option('table').resizable).toBe(false);
    expect(option('placeholder').placeholder).toBe('Tulis isi di sini…');
  });
});

describe('toolbar texts', () => {
  it('reads as written on the Mac and with Ctrl and Shift on Linux', () => {
    const mac = toolbarLabels('mac');
    expect(Object.values(mac)).toEqual([
      'Tebal (⌘B)', 'Miring (⌘I) — untuk nama ilmiah', 'Garis bawah (⌘U)', 'Subjudul', 'Daftar berpoin', 'Daftar bernomor',
      'Kutipan', 'Tautan', 'Tabel 3×3', 'Gambar dari URL', 'Hapus format', 'Urungkan (⌘Z)', 'Ulangi (⇧⌘Z)',
    ]);
    const linux = toolbarLabels('linux');
    expect([linux.bold, linux.italic, linux.undo, linux.redo]).toEqual(['Tebal (Ctrl+B)', 'Miring (Ctrl+I) — untuk nama ilmiah', 'Urungkan (Ctrl+Z)', 'Ulangi (Shift+Ctrl+Z)']);
    for (const l of Object.values(linux)) expect(l).not.toMatch(/[⌘⇧]/);
  });
});
