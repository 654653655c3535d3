// What one part of the interface may hand to another, by kind, with the
// value each kind carries. The slots themselves live in the frame's state
// (`handOver`, `receiveHandover`); this list keeps sender and receiver to
// one shape, as the command table does for the core's commands.

// The workspace actions the menu and the palette ask of the taxa workspace.
export type WsAction =
  | 'ent-check-name' | 'ent-check-status' | 'ent-preview' | 'ent-review'
  | 'pane-1' | 'pane-2' | 'pane-3' | 'pane-4' | 'pane-5'
  | 'tab-next' | 'tab-prev';

export const WS_ACTIONS: readonly WsAction[] = [
  'ent-check-name', 'ent-check-status', 'ent-preview', 'ent-review',
  'pane-1', 'pane-2', 'pane-3', 'pane-4', 'pane-5', 'tab-next', 'tab-prev',
];

export function isWsAction(id: string): id is WsAction {
  return (WS_ACTIONS as readonly string[]).includes(id);
}

export interface Handovers {
  // An action on the workspace's selected taxon or one of its panes.
  ws: WsAction;
  // Focus the field for a new taxon.
  'new-taxon': null;
  // Focus the workspace's search field.
  'focus-search': null;
  // Taxa for the web-services view to check by name.
  'check-ids': number[];
  // Taxa the export view preselects.
  'export-ids': number[];
  // The media usage report to run: these items, or all of them (null).
  'media-usage': number[] | null;
  // The section of Settings to bring into view, by its element id.
  'settings-section': string;
}

export type HandoverKind = keyof Handovers;
