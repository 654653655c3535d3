// The icons are lucide's drawings, made here as plain SVG markup once per
// icon: lucide's own component spreads its attributes and builds every
// child element reactively, which made a list of a few dozen icons (the
// command palette) spend most of its opening time in icons.
const SOURCES = import.meta.glob(
  '/node_modules/@lucide/svelte/dist/icons/{arrow-down,arrow-right,arrow-up,book-open,chart-column,check,chevron-down,chevron-right,circle-check,circle-exclamation-point,eighth-notes,copy,download,external-link,eye,eye-off,file,file-text,film,flag,flask-conical,folder-open,folder-plus,folder-tree,globe,grid-2x2,grip-vertical,house,image,info,keyboard,leaf,link-2,list,list-plus,loader-circle,map,minus,music,pencil,play,plus,refresh-cw,replace,save,search,settings,shield,shield-check,sliders-horizontal,sparkles,star,trash,unlink,upload,x}.svelte',
  { query: '?raw', import: 'default', eager: true },
) as Record<string, string>;

// Each name points at the file that holds the drawing itself: the package
// keeps some familiar names ("trash-2", "circle-alert", "music") only as
// re-exports of another file, which the glob above cannot follow.
export const ICON_FILES = {
  home: 'house', leaf: 'leaf', plus: 'plus', shield: 'shield-check', status: 'shield', eye: 'eye', list: 'list', image: 'image', book: 'book-open', globe: 'globe', upload: 'upload', download: 'download', chart: 'chart-column', replace: 'replace', sparkle: 'sparkles', keyboard: 'keyboard', settings: 'settings', trash: 'trash', refresh: 'refresh-cw', map: 'map', search: 'search', x: 'x', ok: 'circle-check', alert: 'circle-exclamation-point', info: 'info', folder: 'folder-open', 'folder-plus': 'folder-plus', save: 'save', loader: 'loader-circle', file: 'file', flask: 'flask-conical', arrow: 'arrow-right', check: 'check', flag: 'flag', 'eye-off': 'eye-off', 'chevron-right': 'chevron-right', 'chevron-down': 'chevron-down', tree: 'folder-tree', filter: 'sliders-horizontal', grip: 'grip-vertical', up: 'arrow-up', down: 'arrow-down', copy: 'copy', external: 'external-link', pencil: 'pencil', 'list-plus': 'list-plus', link: 'link-2', table: 'grid-2x2', film: 'film', music: 'eighth-notes', play: 'play', star: 'star', unlink: 'unlink', 'file-text': 'file-text', minus: 'minus',
} as const;

export type AnyIcon = keyof typeof ICON_FILES;
export const ICON_NAMES = Object.keys(ICON_FILES) as AnyIcon[];

const escape = (v: string) => v.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
const markup = new Map<string, string>();

// The children of the icon's <svg>, from the drawing data its source holds.
export function iconInner(name: AnyIcon): string {
  let m = markup.get(name);
  if (m === undefined) {
    const src = SOURCES[`/node_modules/@lucide/svelte/dist/icons/${ICON_FILES[name]}.svelte`] ?? '';
    const data = /__iconData = (\{.*?\});\s*$/m.exec(src);
    const node: [string, Record<string, string>][] = data ? JSON.parse(data[1]).node : [];
    m = node
      .map(([tag, attrs]) => `<${tag} ${Object.entries(attrs).map(([k, v]) => `${k}="${escape(String(v))}"`).join(' ')} />`)
      .join('');
    markup.set(name, m);
  }
  return m;
}
