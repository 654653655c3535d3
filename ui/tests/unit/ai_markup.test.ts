import { describe, expect, it } from 'vitest';
import { lightMarkup } from '../../src/lib/ai_markup';

describe('assistant light markup', () => {
  it.each([
    ['plain paragraph with line breaks', 'satu\ndua', '<p>satu<br>dua</p>'],
    ['blocks split at blank lines', 'a\n\n\n\nb', '<p>a</p><p>b</p>'],
    ['bulleted list, any marker', '- satu\n* dua\n  • tiga', '<ul><li>satu</li><li>dua</li><li>tiga</li></ul>'],
    ['numbered list from its first line', '1. satu\n2) dua', '<ol><li>satu</li><li>dua</li></ol>'],
    ['a list needs every line marked', '- satu\nlanjut', '<p>- satu<br>lanjut</p>'],
    ['small heading', '### Habitat', '<h4>Habitat</h4>'],
    ['five hashes are text', '##### x', '<p>##### x</p>'],
    ['bold, italics and code', '**tebal** *miring* _juga_ `kode`', '<p><b>tebal</b> <i>miring</i> <i>juga</i> <code>kode</code></p>'],
    ['italics after an opening parenthesis', '(*Rafflesia*)', '<p>(<i>Rafflesia</i>)</p>'],
    ['no italics inside words or before a space', 'tulis_isi_topik 2 * 3 * 4', '<p>tulis_isi_topik 2 * 3 * 4</p>'],
    ['marks inside code stay literal', '`**a**`', '<p><code>**a**</code></p>'],
    ['the four plain tags come back', '<i>Genus species</i> <strong>x</strong>', '<p><i>Genus species</i> <strong>x</strong></p>'],
  ])('%s', (_name, input, html) => {
    expect(lightMarkup(input)).toBe(html);
  });

  it.each([
    ['a script tag', '<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    ['a tag with attributes', '<i onclick="x()">a</i>', '<p>&lt;i onclick="x()"&gt;a</i></p>'],
    ['an image in a list item', '- <img src=x onerror=alert(1)>', '<ul><li>&lt;img src=x onerror=alert(1)&gt;</li></ul>'],
    ['an entity stays escaped', 'a &amp; b <b', '<p>a &amp;amp; b &lt;b</p>'],
  ])('escapes %s before anything else', (_name, input, html) => {
    expect(lightMarkup(input)).toBe(html);
  });
});
