import { describe, expect, it } from 'vitest';
import type { TemplateInfo } from '../../src/lib/export_options';
import {
  copyFailureText, existingTemplateName, importTemplate, previewButtonActive, previewDocument, previewInitialTemplate, templateBadge,
  templateLine, templateRevealPath,
} from '../../src/lib/templates';

const preset = (id: string, name: string): TemplateInfo => ({
  id, name, description: `gaya ${name}`, base: id, accent: '#c85a12', builtin: true,
  files: ['base.html', 'sheet.html', 'index.html', 'glossary.html', 'style.css'], path: '',
});
const user = (over: Partial<TemplateInfo>): TemplateInfo => ({
  id: 'hutan', name: 'Hutan', description: '', base: 'rimbara', accent: '#316231', builtin: false,
  files: ['sheet.html', 'style.css'], path: '/data/templates/hutan', ...over,
});
const all = [preset('modern', 'Modern'), preset('rimbara', 'Rimbara'), preset('editorial', 'Editorial')];

describe('template rows', () => {
  it('names the base preset by its display name, falling back to the id', () => {
    expect(templateBadge(all[0], all)).toBe('bawaan');
    expect(templateBadge(user({}), all)).toBe('dasar: Rimbara');
    expect(templateBadge(user({ base: 'lain' }), all)).toBe('dasar: lain');
  });
  it('shows the description, else the files of a user template, else nothing', () => {
    expect(templateLine(user({ description: 'Hijau' }))).toBe('Hijau');
    expect(templateLine(user({}))).toBe('Berkas: sheet.html, style.css');
    expect(templateLine({ ...all[0], description: '' })).toBe('');
  });
  it('reveals the first file, or the manifest of a template without files', () => {
    expect(templateRevealPath(user({}))).toBe('/data/templates/hutan/sheet.html');
    expect(templateRevealPath(user({ files: [], path: '/t/x/' }))).toBe('/t/x/template.json');
  });
});

describe('template import', () => {
  it('reads the name after TEMPLATE_ADA: up to the end of its line', () => {
    const cases: [unknown, string | null][] = [
      ['TEMPLATE_ADA:Modern', 'Modern'],
      [new Error('TEMPLATE_ADA:Hutan: Saya\nlain'), 'Hutan: Saya'],
      ['Paket tidak berisi berkas template', null],
    ];
    for (const [e, name] of cases) expect(existingTemplateName(e)).toBe(name);
  });

  it('words a copy that collides for people, other failures as they are', () => {
    expect(copyFailureText('TEMPLATE_ADA:Modern (saya)')).toBe('Template "Modern (saya)" sudah ada; pilih nama lain');
    expect(copyFailureText('Nama template wajib diisi')).toBe('Nama template wajib diisi');
  });

  it('asks before replacing and installs again only when confirmed', async () => {
    for (const agree of [true, false]) {
      const calls: boolean[] = [];
      const asked: string[] = [];
      const got = await importTemplate({
        install: async (overwrite) => {
          calls.push(overwrite);
          if (!overwrite) throw 'TEMPLATE_ADA:Modern';
          return user({ name: 'Modern' });
        },
        confirmReplace: async (name) => (asked.push(name), agree),
      });
      expect(asked).toEqual(['Modern']);
      expect(calls).toEqual(agree ? [false, true] : [false]);
      expect(got?.name ?? null).toBe(agree ? 'Modern' : null);
    }
  });

  it('passes other failures through without asking', async () => {
    let asked = false;
    await expect(
      importTemplate({ install: async () => { throw 'sheet.html: baris 3: blok tidak ditutup'; }, confirmReplace: async () => (asked = true) }),
    ).rejects.toBe('sheet.html: baris 3: blok tidak ditutup');
    expect(asked).toBe(false);
  });
});

describe('page preview', () => {
  it('starts with the export screen template, else modern', () => {
    const cases: [string | null, string][] = [
      [null, 'modern'], ['{', 'modern'], ['{"template":""}', 'modern'], ['{"format":"html"}', 'modern'],
      ['{"template":3}', 'modern'], ['null', 'modern'], ['{"template":"editorial"}', 'editorial'],
    ];
    for (const [stored, id] of cases) expect(previewInitialTemplate(stored), String(stored)).toBe(id);
  });
  it('marks modern as chosen for klasik', () => {
    expect(previewButtonActive('modern', 'klasik')).toBe(true);
    expect(previewButtonActive('rimbara', 'klasik')).toBe(false);
    expect(previewButtonActive('rimbara', 'rimbara')).toBe(true);
  });
  it('points media at the server outside the shell', () => {
    const html = '<img src="tanakora://localhost/media/a.jpg"><img src="tanakora://localhost/media/b.jpg">';
    expect(previewDocument(html, 'tanakora://localhost/')).toBe(html);
    expect(previewDocument(html, '/tanakora/')).toBe('<img src="/tanakora/media/a.jpg"><img src="/tanakora/media/b.jpg">');
  });
});
