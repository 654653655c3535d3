import { describe, expect, it } from 'vitest';
import { baseName, errorText, fmtBytes, fmtDateTime, fmtNumber, fmtPercent, fmtLoggedName, fmtRelative, fmtSciName, parseStoredTime } from '../../src/lib/format';

describe('numbers', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1.000'],
    [12345, '12.345'],
    [1234567, '1.234.567'],
    [-4200, '-4.200'],
    [null, '0'],
    [Number.NaN, '0'],
  ])('fmtNumber(%s) = %s', (n, want) => {
    expect(fmtNumber(n as number)).toBe(want);
  });

  it.each([
    [0, '0%'],
    [0.004, '0%'],
    [0.005, '1%'],
    [0.426, '43%'],
    [1, '100%'],
  ])('fmtPercent(%s) = %s', (f, want) => {
    expect(fmtPercent(f)).toBe(want);
  });
});

describe('byte sizes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1048575, '1023 KB'],
    [1048576, '1,0 MB'],
    [5 * 1048576 + 524288, '5,5 MB'],
  ])('fmtBytes(%s) = %s', (n, want) => {
    expect(fmtBytes(n)).toBe(want);
  });
});

describe('stored times', () => {
  it('reads the database form as UTC and ISO forms with their zone', () => {
    expect(parseStoredTime('2025-03-05 14:07:00')?.toISOString()).toBe('2025-03-05T14:07:00.000Z');
    expect(parseStoredTime('2025-03-05T14:07:00Z')?.toISOString()).toBe('2025-03-05T14:07:00.000Z');
    expect(parseStoredTime('2025-03-05T21:07:00+07:00')?.toISOString()).toBe('2025-03-05T14:07:00.000Z');
    expect(parseStoredTime('2025-02-30 10:00:00')).toBeNull();
    expect(parseStoredTime('kemarin')).toBeNull();
  });

  it('formats in Indonesian and leaves unreadable text as it is', () => {
    expect(fmtDateTime('2025-03-05 14:07:00', 'UTC')).toBe('5 Mar 2025, 14.07');
    expect(fmtDateTime('2025-03-05 14:07:00', 'Asia/Jakarta')).toBe('5 Mar 2025, 21.07');
    // The recent-project list's local file time reads the same way.
    expect(fmtDateTime('05-03-2025 14:07')).toBe('5 Mar 2025, 14.07');
    expect(fmtDateTime('05-03-2025 14:07', 'Asia/Jakarta')).toBe('5 Mar 2025, 14.07');
    expect(fmtDateTime('31-02-2025 14:07')).toBe('31-02-2025 14:07');
    expect(fmtDateTime('bukan waktu')).toBe('bukan waktu');
    expect(fmtDateTime('')).toBe('');
  });

  const now = Date.UTC(2025, 2, 10, 12, 0, 0);
  it.each([
    ['2025-03-10 11:59:01', 'baru saja'],
    ['2025-03-10 11:59:00', '1 menit lalu'],
    ['2025-03-10 11:00:01', '59 menit lalu'],
    ['2025-03-10 11:00:00', '1 jam lalu'],
    ['2025-03-09 12:00:01', '23 jam lalu'],
    ['2025-03-09 12:00:00', '1 hari lalu'],
    ['2025-03-03 12:00:01', '6 hari lalu'],
    ['2025-03-03 12:00:00', '3 Mar 2025, 12.00'],
    ['2025-03-10T12:00:30Z', 'baru saja'],
    ['nanti', 'nanti'],
    ['', ''],
  ])('fmtRelative(%s) = %s', (at, want) => {
    expect(fmtRelative(at, now, 'UTC')).toBe(want);
  });
});

describe('scientific names', () => {
  it.each([
    ['Rafflesia arnoldii', 'species', '<i>Rafflesia</i> <i>arnoldii</i>'],
    ['Nepenthes mirabilis var. echinostoma', 'variety', '<i>Nepenthes</i> <i>mirabilis</i> var. <i>echinostoma</i>'],
    ['Ficus × microcarpa', 'species', '<i>Ficus</i> × <i>microcarpa</i>'],
    ['Panthera tigris subsp. sondaica', 'subspecies', '<i>Panthera</i> <i>tigris</i> subsp. <i>sondaica</i>'],
    ['Rafflesiaceae', 'family', 'Rafflesiaceae'],
    ['A & B <script>', 'family', 'A &amp; B &lt;script&gt;'],
    ['Evil<img onerror=x>', 'genus', '<i>Evil&lt;img</i> <i>onerror=x&gt;</i>'],
  ])('%s (%s)', (name, rank, want) => {
    expect(fmtSciName(name, rank)).toBe(want);
  });

  // Names without their rank, as the change log keeps them.
  it.each([
    ['Rafflesia arnoldii', '<i>Rafflesia</i> <i>arnoldii</i>'],
    ['Rafflesia', '<i>Rafflesia</i>'],
    ['Rafflesiaceae', 'Rafflesiaceae'],
    ['Hominidae', 'Hominidae'],
    ['Malvales', 'Malvales'],
    ['Nepenthes mirabilis var. echinostoma', '<i>Nepenthes</i> <i>mirabilis</i> var. <i>echinostoma</i>'],
  ])('logged name %s', (name, want) => {
    expect(fmtLoggedName(name)).toBe(want);
  });
});

describe('failure texts and paths', () => {
  it('shows strings as they are, errors by message, anything else as JSON', () => {
    expect(errorText('Belum ada proyek yang dibuka')).toBe('Belum ada proyek yang dibuka');
    expect(errorText(new Error('gagal'))).toBe('gagal');
    expect(errorText({ code: 3 })).toBe('{"code":3}');
  });

  it.each([
    ['/home/a/Flora.tanakora', 'Flora.tanakora'],
    ['/home/a/Flora.tanakora/', 'Flora.tanakora'],
    ['/home/a/backup/backup-20250305-140700.sqlite', 'backup-20250305-140700.sqlite'],
    ['relatif', 'relatif'],
  ])('baseName(%s)', (p, want) => {
    expect(baseName(p)).toBe(want);
  });
});
