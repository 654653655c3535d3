import { describe, expect, it } from 'vitest';
import {
  activeTopicOf, clampLayout, cleanDoi, completeness, fieldValueToHtml, htmlToFieldValue, loadBottomTab, loadLayout, moveItem, pagesFor,
} from '../../src/lib/workspace';
import { memoryStore as store } from './support/memory_store';

describe('workspace layout in local storage', () => {
  it.each([
    ['0', 260],
    ['-40', 260],
    ['lebar', 260],
    ['', 260],
    ['310', 310],
    ['290.5', 290.5],
  ])('a stored left width of %j starts at %d', (stored, want) => {
    expect(loadLayout(store({ 'tk.ws.left': stored })).left).toBe(want);
  });

  it('takes the defaults for missing keys and an unknown bottom tab', () => {
    const s = store({ 'tk.ws.bottom': 'peta' });
    expect(loadLayout(s)).toEqual({ left: 260, right: 330, topics: 0.4, split: 0.58 });
    expect(loadBottomTab(s)).toBe('media');
    expect(loadBottomTab(store({ 'tk.ws.bottom': 'history' }))).toBe('history');
  });

  it('keeps the centre at least 320 pixels wide and the shares in their bounds', () => {
    expect(clampLayout({ left: 900, right: 330, topics: 0.95, split: 0.05 }, 1300)).toEqual({ left: 650, right: 330, topics: 0.85, split: 0.2 });
    expect(clampLayout({ left: 100, right: 100, topics: 0.01, split: 0.99 }, 1300)).toEqual({ left: 180, right: 220, topics: 0.12, split: 0.88 });
    // A window too small for all three keeps the minimum widths.
    expect(clampLayout({ left: 260, right: 330, topics: 0.4, split: 0.58 }, 600)).toMatchObject({ left: 180, right: 220 });
  });

  it('falls back to the full page when the stored topic is gone', () => {
    const topics = [{ id: 4 }, { id: 9 }];
    expect(activeTopicOf('9', topics)).toBe(9);
    expect(activeTopicOf('5', topics)).toBe('all');
    expect(activeTopicOf('all', topics)).toBe('all');
    expect(activeTopicOf(null, topics)).toBe('all');
    expect(activeTopicOf('9', [])).toBe('all');
  });
});

describe('list pages', () => {
  it.each([
    // scrollTop, height, total → pages
    [0, 560, 1_000_000, [0]],
    [199 * 28, 280, 1_000_000, [0, 1]], // the rows around the page border
    [500_000 * 28, 560, 1_000_000, [2499, 2500]],
    [0, 560, 0, []],
    [10_000, 560, 30, [0]], // scrolled past a list that shrank
  ])('scrollTop %d, height %d of %d rows asks pages %j', (top, height, total, want) => {
    expect(pagesFor(top, height, total)).toEqual(want);
  });
});

describe('simple topic fields', () => {
  it('shows stored HTML as plain text and stores the text escaped in one paragraph', () => {
    expect(htmlToFieldValue('<p> 12&nbsp;m &amp; lebih </p>')).toBe('12 m & lebih');
    expect(fieldValueToHtml('a < b & c')).toBe('<p>a &lt; b &amp; c</p>');
    expect(fieldValueToHtml('   ')).toBe('');
    expect(htmlToFieldValue(fieldValueToHtml('Tipe & <holotipe>'))).toBe('Tipe & &lt;holotipe>');
  });
});

describe('list row marks', () => {
  it('marks a complete row, counts a partial one and shows nothing without exported topics', () => {
    expect(completeness(8, 8)).toEqual({ text: '✓', title: 'Lengkap: semua 8 topik terisi', full: true });
    expect(completeness(3, 8)).toEqual({ text: '3/8', title: '3 dari 8 topik terisi', full: false });
    expect(completeness(0, 0)).toBeNull();
  });
});

describe('small helpers', () => {
  it('strips resolver addresses from a DOI', () => {
    for (const raw of ['https://doi.org/10.1/x', ' http://dx.doi.org/10.1/x ', 'doi:10.1/x', '10.1/x']) expect(cleanDoi(raw)).toBe('10.1/x');
  });

  it('moves an item, and dropping on itself changes nothing', () => {
    expect(moveItem(['a', 'b', 'c', 'd'], 0, 2)).toEqual(['b', 'c', 'a', 'd']);
    expect(moveItem(['a', 'b', 'c', 'd'], 3, 0)).toEqual(['d', 'a', 'b', 'c']);
    expect(moveItem(['a', 'b'], 1, 1)).toEqual(['a', 'b']);
  });
});
