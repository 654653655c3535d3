import { describe, expect, it } from 'vitest';
import { cleanPastedHtml, looksLikeUrl, normaliseEditorHtml } from '../../src/lib/richtext';

describe('pasted HTML', () => {
  it('drops the markup of Word', () => {
    const word =
      '<!--[if gte mso 9]><xml><o:OfficeDocumentSettings/></xml><![endif]-->' +
      '<p class="MsoNormal" style="margin:0cm" lang="id" align="left"><span style="font-size:12pt"><b>Daun</b> tunggal<o:p></o:p></span></p>' +
      '<p class="MsoNormal">&nbsp;</p><p> </p>' +
      '<p><font face="Arial" color="red" size="3">bunga</font> <i>Rafflesia</i></p>';
    expect(cleanPastedHtml(word)).toBe('<p><b>Daun</b> tunggal</p><p>bunga <i>Rafflesia</i></p>');
  });

  it('keeps links, tables and headings of Google Docs but not their ids and styles', () => {
    const docs = '<meta charset="utf-8"><b id="docs-internal-guid-1" style="font-weight:normal"><h3 dir="ltr" id="h.1">Habitat</h3><table width="600"><tr><td style="x" height="20"><a href="https://contoh.org" class="c1">sumber</a></td></tr></table></b>';
    expect(cleanPastedHtml(docs)).toBe('<b><h3>Habitat</h3><table><tr><td><a href="https://contoh.org">sumber</a></td></tr></table></b>');
  });
});

describe('editor output', () => {
  it.each([
    ['', ''],
    ['<p><br></p>', ''],
    ['<p> </p><p><br/></p>', ''],
    ['<br>', ''],
    ['<p>isi</p>', '<p>isi</p>'],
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
