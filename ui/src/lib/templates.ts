// The template manager's and the page preview's rules that need no screen:
// what a row shows, how an import that finds the template already installed
// asks before it replaces it, and which template the preview starts with.
import type { TemplateInfo } from './export_options';
import { errorText } from './format';

export const TEMPLATE_EXISTS = 'TEMPLATE_ADA:';
export const TEMPLATE_FILTERS = [{ name: 'Paket template', extensions: ['zip'] }];
export const PREVIEW_DEFAULT_TEMPLATE = 'modern';

// The name carried by a "TEMPLATE_ADA:" failure (the rest of its line), or
// null for any other failure.
export function existingTemplateName(e: unknown): string | null {
  const text = errorText(e);
  const at = text.indexOf(TEMPLATE_EXISTS);
  if (at < 0) return null;
  return text.slice(at + TEMPLATE_EXISTS.length).split('\n')[0];
}

// A copy's failure as the user reads it: the marker of an installed
// template is for the interface, not for people.
export function copyFailureText(e: unknown): string {
  const name = existingTemplateName(e);
  return name === null ? errorText(e) : `Template "${name}" sudah ada; pilih nama lain`;
}

export function templateBadge(t: TemplateInfo, all: TemplateInfo[]): string {
  if (t.builtin) return 'bawaan';
  return `dasar: ${all.find((x) => x.id === t.base)?.name ?? t.base}`;
}

export function templateLine(t: TemplateInfo): string {
  if (t.description) return t.description;
  return t.builtin ? '' : `Berkas: ${t.files.join(', ')}`;
}

function joinPath(folder: string, file: string): string {
  return folder.endsWith('/') ? folder + file : `${folder}/${file}`;
}

// What "Tampilkan berkas" reveals: the first file, else the manifest.
export function templateRevealPath(t: TemplateInfo): string {
  return joinPath(t.path, t.files[0] ?? 'template.json');
}

export function templateSheetPath(t: TemplateInfo): string {
  return joinPath(t.path, 'sheet.html');
}

export interface ImportSteps {
  install: (overwrite: boolean) => Promise<TemplateInfo>;
  confirmReplace: (name: string) => Promise<boolean>;
}

// One import: without overwrite first; a template already there is replaced
// only after the user agrees. Null when the user declined; other failures
// are thrown to the caller.
export async function importTemplate(steps: ImportSteps): Promise<TemplateInfo | null> {
  try {
    return await steps.install(false);
  } catch (e) {
    const name = existingTemplateName(e);
    if (name === null) throw e;
    if (!(await steps.confirmReplace(name))) return null;
    return steps.install(true);
  }
}

// The template the export screen last used, else "modern".
export function previewInitialTemplate(stored: string | null): string {
  if (!stored) return PREVIEW_DEFAULT_TEMPLATE;
  try {
    const v = JSON.parse(stored) as unknown;
    if (v && typeof v === 'object' && 'template' in v) {
      const t = (v as { template: unknown }).template;
      if (typeof t === 'string' && t) return t;
    }
  } catch {
    // An unreadable entry is no choice.
  }
  return PREVIEW_DEFAULT_TEMPLATE;
}

// "klasik" renders as modern, so its button shows as chosen too.
export function previewButtonActive(buttonId: string, chosen: string): boolean {
  return buttonId === chosen || (buttonId === 'modern' && chosen === 'klasik');
}

// Outside the desktop shell (the development server) the project's media are
// served under a path of the server instead of the application's scheme.
export function previewDocument(html: string, mediaBase: string): string {
  return mediaBase === 'tanakora://localhost/' ? html : html.split('tanakora://localhost/').join(mediaBase);
}
