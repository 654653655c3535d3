import { describe, expect, it } from 'vitest';
import { emptyResultText, importNotice, isNonCommercial, rememberChoice, storedAllowNc, storedSource, wikiAppendHtml, wikiDefaultTopic } from '../../src/lib/remote_photos';
import { memoryStore as store } from './support/memory_store';

describe('online photo dialog memory', () => {
  it('starts from iNaturalist with non-commercial licences unless told otherwise', () => {
    const cases: [Record<string, string>, string, boolean][] = [
      [{}, 'inat', true],
      [{ 'tk.remote.src': 'gbif', 'tk.remote.nc': '0' }, 'gbif', false],
      [{ 'tk.remote.src': 'commons', 'tk.remote.nc': '1' }, 'commons', true],
      [{ 'tk.remote.src': 'flickr', 'tk.remote.nc': 'no' }, 'inat', true],
    ];
    for (const [init, source, nc] of cases) {
      const s = store(init);
      expect(storedSource(s)).toBe(source);
      expect(storedAllowNc(s)).toBe(nc);
    }
    expect(storedSource(null)).toBe('inat');
  });

  it('remembers the source and the box as 1 or 0', () => {
    const s = store();
    rememberChoice('commons', false, s);
    expect(s.data.get('tk.remote.src')).toBe('commons');
    expect(s.data.get('tk.remote.nc')).toBe('0');
    rememberChoice('gbif', true, s);
    expect(storedSource(s)).toBe('gbif');
    expect(s.data.get('tk.remote.nc')).toBe('1');
  });
});

describe('online photo texts', () => {
  it('marks non-commercial licences and words empty results and the import notice', () => {
    expect(isNonCommercial('CC BY-NC 4.0')).toBe(true);
    expect(isNonCommercial('CC BY-NC-SA 2.0')).toBe(true);
    expect(isNonCommercial('CC BY-SA 4.0')).toBe(false);
    expect(isNonCommercial('PD-US')).toBe(false);
    expect(emptyResultText(true)).toBe('Tidak ada foto berlisensi terbuka.');
    expect(emptyResultText(false)).toBe('Tidak ada foto berlisensi terbuka (coba sertakan CC BY-NC).');
    expect(importNotice({ added: 3, failed: [] })).toEqual({ text: '3 foto diunduh lengkap dengan atribusi & lisensi', kind: 'ok' });
    expect(importNotice({ added: 1, failed: ['a.jpg: x', 'b.jpg: y'] })).toEqual({
      text: '1 foto diunduh lengkap dengan atribusi & lisensi · 2 gagal',
      kind: 'warn',
    });
  });
});

describe('Wikipedia summary into a topic', () => {
  const rich = (id: number, title: string) => ({ id, title, fieldType: 'richtext' });
  it('prefers a description topic, then any rich-text one, then a new one', () => {
    expect(wikiDefaultTopic([rich(1, 'Habitat'), { id: 2, title: 'Deskripsi', fieldType: 'choice' }, rich(3, 'Deskripsi Morfologi')])).toBe(3);
    expect(wikiDefaultTopic([rich(1, 'Habitat'), rich(4, 'Species DESCRIPTION')])).toBe(4);
    expect(wikiDefaultTopic([rich(1, 'Habitat'), rich(5, 'Catatan')])).toBe(1);
    expect(wikiDefaultTopic([{ id: 2, title: 'Deskripsi', fieldType: 'choice' }])).toBe(0);
    expect(wikiDefaultTopic([])).toBe(0);
  });

  it('appends the summary and its attribution, escaping a plain extract', () => {
    const w = { lang: 'en', title: 'Tiger', extract: 'Big & <striped>', extractHtml: '', url: 'https://en.wikipedia.org/wiki/Tiger?a=1&b="2"', thumbnail: '' };
    expect(wikiAppendHtml('<p>Lama</p>', w)).toBe(
      '<p>Lama</p><p>Big &amp; &lt;striped></p><p><small>Sumber: <a href="https://en.wikipedia.org/wiki/Tiger?a=1&amp;b=&quot;2&quot;">Wikipedia (en)</a>, CC BY-SA 4.0</small></p>',
    );
    expect(wikiAppendHtml('', { ...w, lang: 'id', extractHtml: '<p><b>Harimau</b></p>' })).toBe(
      '<p><b>Harimau</b></p><p><small>Sumber: <a href="https://en.wikipedia.org/wiki/Tiger?a=1&amp;b=&quot;2&quot;">Wikipedia (id)</a>, CC BY-SA 4.0</small></p>',
    );
  });
});
