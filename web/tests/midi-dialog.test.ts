// The MIDI dialog's options in node: the fields and the parts' rows as
// zub_import's command-line options, and what the table says of a part's
// channels.

import { expect, test } from '@playwright/test';

import { type MidiFields, type PartChoice, channelsText, midiOptions } from '../src/midi-dialog.ts';

const plain: MidiFields = { channels: '16', drums: 'keep', transpose: '0', echo: ['0', '0', '0'], grid: 'auto', inTune: false };
const part = (selector: number, include = true, octave = '0', percussion = false): PartChoice => ({ selector, percussion, include, octave });

test('the fields and the parts become zub_import\'s options', () => {
  const cases: [string, MidiFields, string[]][] = [
    ['the defaults: none', plain, []],
    ['every option', { ...plain, channels: ' 4 ', drums: 'skip', transpose: '-12', echo: ['2', '', '60'], grid: '6', inTune: true },
      ['--channels', '4', '--drums', 'skip', '--transpose', '-12', '--echo', '2,0,60', '--grid', '6', '--in-tune']],
    ['every part kept, none moved: none', { ...plain, format: 1, parts: [part(1), part(2), part(3, true, '0', true)] }, []],
    ['a track left out: the tracks kept, a track\'s notes and its drums once', { ...plain, format: 1, parts: [part(1), part(2, false), part(3), part(3, true, '0', true)] }, ['--track', '1,3']],
    ['format 0: the MIDI channels kept', { ...plain, format: 0, parts: [part(1), part(2, false), part(10, true, '0', true)] }, ['--channel', '1,10']],
    ['octaves: each part moved, drums and parts left out never', { ...plain, format: 1, parts: [part(2, true, ' -1 '), part(3, true, '2', true), part(4, false, '1'), part(5, true, '')] },
      ['--track', '2,3,5', '--octave', '2=-1']],
  ];
  for (const [name, fields, options] of cases) expect(midiOptions(fields), name).toEqual(options);
});

test('a part\'s channels as the table shows them', () => {
  const of = (chosen: boolean, firstChannel: number, channels: number) => channelsText({ selector: 1, percussion: false, chosen, notes: 9, firstChannel, channels, name: 'Lead' });
  expect([of(true, 0, 1), of(true, 1, 3), of(false, 0, 0), of(true, 0, 0)]).toEqual(['1', '2–4', 'left out', 'none']);
});
