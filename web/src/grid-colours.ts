// The grid's colours: a dark set whose text and marks read at 4.5:1 or more
// on every background they are drawn on, and whose cursor, selection and
// playing row stand out at 3:1 (by edge lines where a fill would hide the
// text); and, under forced colours (Windows' high contrast), the system's
// own colours. The pairs that must read are listed here, and a test
// measures each.

export interface GridColours {
  background: string; beat: string; bar: string; head: string; grid: string; silenced: string;
  text: string; dim: string; note: string; offNote: string; flag: string; resonance: string; headText: string;
  held: string; boundary: string; patternName: string; muted: string; solo: string;
  cursor: string; cursorText: string; cursorCell: string; jam: string;
  selection: string; selectionEdge: string; playing: string;
}

export const darkColours: GridColours = {
  background: '#121418', beat: '#171b21', bar: '#1b2028', head: '#0d1014', grid: '#2a3039', silenced: '#1e1719',
  text: '#c9d1d9', dim: '#9aa3ad', note: '#e6edf3', offNote: '#ffb3d9', flag: '#f0a04b', resonance: '#7fb8ff', headText: '#aab3bd',
  held: '#8da2d4', boundary: '#8b9bbd', patternName: '#f0a04b', muted: '#ff7b72', solo: '#3fb950',
  cursor: '#79c0ff', cursorText: '#0d1014', cursorCell: '#1d2a3d', jam: '#9aa3ad',
  selection: 'rgba(68, 147, 248, 0.15)', selectionEdge: '#58a6ff', playing: '#3fb950',
};

type Name = keyof GridColours;
const texts: Name[] = ['text', 'dim', 'note', 'offNote', 'flag', 'resonance', 'held', 'boundary', 'patternName'];

// Which colour must read on which, and how well: [colour, background,
// ratio]; a background with alpha lies over the first of `under`.
export const mustRead: { colour: Name; on: Name; under?: Name; ratio: number }[] = [
  // Cells' text and marks, on each background a cell has.
  ...texts.flatMap((colour) => (['background', 'beat', 'bar', 'cursorCell', 'silenced'] as Name[]).map((on) => ({ colour, on, ratio: 4.5 }))),
  ...texts.map((colour) => ({ colour, on: 'selection' as Name, under: 'bar' as Name, ratio: 4.5 })),
  // The row numbers and headings.
  ...(['text', 'dim', 'headText', 'patternName', 'muted', 'solo', 'playing'] as Name[]).map((colour) => ({ colour, on: 'head' as Name, ratio: 4.5 })),
  { colour: 'cursorText', on: 'cursor', ratio: 4.5 },
  // What shows where the cursor, the selection and the playing row are.
  ...(['cursor', 'jam', 'selectionEdge', 'playing'] as Name[]).flatMap((colour) => (['background', 'bar', 'cursorCell'] as Name[]).map((on) => ({ colour, on, ratio: 3 }))),
];

// The system's colours, as the page's style resolves them under forced
// colours.
export function systemColours(resolve: (systemColour: string) => string): GridColours {
  const canvas = resolve('Canvas'), text = resolve('CanvasText'), gray = resolve('GrayText');
  const highlight = resolve('Highlight'), highlightText = resolve('HighlightText'), mark = resolve('LinkText');
  return {
    background: canvas, beat: canvas, bar: canvas, head: canvas, grid: gray, silenced: canvas,
    text, dim: text, note: text, offNote: mark, flag: text, resonance: text, headText: text,
    held: text, boundary: text, patternName: mark, muted: mark, solo: mark,
    cursor: highlight, cursorText: highlightText, cursorCell: canvas, jam: highlight,
    selection: canvas, selectionEdge: highlight, playing: mark,
  };
}
