// The providers of the settings section "Asisten AI", in the order shown,
// and the small texts the section builds from them.

export interface ProviderBlock {
  id: string;
  label: string;
  // How the provider's keys begin, for the key field's placeholder.
  hint: string;
  // The provider's own page for creating API keys.
  keyUrl: string | null;
}

export const PROVIDER_BLOCKS: readonly ProviderBlock[] = [
  { id: 'anthropic', label: 'Anthropic (Claude)', hint: 'sk-ant-…', keyUrl: 'https://console.anthropic.com/settings/keys' },
  { id: 'openai', label: 'OpenAI', hint: 'sk-…', keyUrl: 'https://platform.openai.com/api-keys' },
  { id: 'gemini', label: 'Google Gemini', hint: 'AIza…', keyUrl: 'https://aistudio.google.com/app/apikey' },
  { id: 'local', label: 'Lokal', hint: '', keyUrl: null },
];

export const LOCAL_DEFAULT_URL = 'http://127.0.0.1:1234/v1';

export const LOCAL_PRESETS = [
  { label: 'LM Studio', url: 'http://127.0.0.1:1234/v1' },
  { label: 'Ollama', url: 'http://127.0.0.1:11434/v1' },
] as const;

export function providerLabel(id: string): string {
  return PROVIDER_BLOCKS.find((p) => p.id === id)?.label ?? id;
}

export function useNotice(id: string): string {
  return `Asisten memakai ${id === 'local' ? 'model lokal' : providerLabel(id)}`;
}

export function modelChoiceText(m: { id: string; name: string }): string {
  return m.name && m.name !== m.id ? `${m.name} — ${m.id}` : m.id;
}

// Whether the model field starts as typed text: a stored model the list
// does not hold.
export function typedModel(stored: string, list: { id: string }[]): boolean {
  return stored !== '' && !list.some((m) => m.id === stored);
}
