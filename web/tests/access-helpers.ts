// What the access tests share: axe-core run in the page, the controls too
// small to hit, and the contrast of two colours as WCAG computes it.

import { type Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export interface AxeViolation {
  id: string;
  impact: string | null;
  tags: string[];
  nodes: number;
  targets: string[];
}

// axe-core's violations of the page as it is now (its default rules: WCAG
// 2 A and AA and the best practices, landmarks among them).
export async function axe(page: Page): Promise<AxeViolation[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);  // (the page's policy refuses a script tag)
  return page.evaluate(async () => {
    const a = (window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: { id: string; impact: string | null; tags: string[]; nodes: { target: string[] }[] }[] }> } }).axe;
    const result = await a.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, tags: v.tags, nodes: v.nodes.length, targets: v.nodes.map((n) => n.target.join(' ')) }));
  });
}

// What the suite never lets through: a critical or serious violation, or
// one of the landmark and heading rules.
export const landmarkRules = ['region', 'landmark-one-main', 'page-has-heading-one', 'landmark-unique', 'landmark-no-duplicate-main',
  'landmark-complementary-is-top-level', 'landmark-banner-is-top-level', 'landmark-main-is-top-level', 'landmark-no-duplicate-banner',
  'landmark-no-duplicate-contentinfo', 'landmark-contentinfo-is-top-level'];
export const barred = (v: AxeViolation) => v.impact === 'critical' || v.impact === 'serious' || landmarkRules.includes(v.id);

// The controls on screen that are smaller than 24 CSS px either way, of all
// the controls on screen (buttons, fields, lists, the order's items).
export async function smallTargets(page: Page): Promise<{ small: string[]; all: number }> {
  return page.evaluate(() => {
    const controls = document.querySelectorAll<HTMLElement>('button, input:not([type=hidden]), select, a[href], [role=option], [role=button], summary, li[data-position]');
    const small: string[] = [];
    let all = 0;
    for (const c of controls) {
      const box = c.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || c.closest('[hidden], dialog:not([open])')) continue;
      // A checkbox inside its label is hit through the label.
      const hit = c instanceof HTMLInputElement && c.type === 'checkbox' && c.closest('label') ? c.closest('label')!.getBoundingClientRect() : box;
      all += 1;
      if (hit.width < 23.5 || hit.height < 23.5) small.push(`${c.id || c.textContent?.trim() || c.tagName} ${Math.round(hit.width)}×${Math.round(hit.height)}`);
    }
    return { small, all };
  });
}

// WCAG's contrast ratio of two colours (#rrggbb), the second the lighter or
// not; a colour with alpha (rgba) is laid over the background first.
export function contrast(a: string, b: string): number {
  const l = (c: string) => {
    const [r, g, bl] = rgb(c).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r! + 0.7152 * g! + 0.0722 * bl!;
  };
  const [hi, lo] = [l(a), l(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

export function rgb(c: string): [number, number, number] {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(c);
  if (hex) return [parseInt(hex[1]!, 16), parseInt(hex[2]!, 16), parseInt(hex[3]!, 16)];
  throw new Error(`not a #rrggbb colour: ${c}`);
}

// A colour with alpha laid over an opaque one.
export function over(rgba: string, background: string): string {
  const m = /^rgba\((\d+), *(\d+), *(\d+), *([\d.]+)\)$/.exec(rgba);
  if (!m) return rgba;
  const a = Number(m[4]), bg = rgb(background);
  const mix = [1, 2, 3].map((i, k) => Math.round(Number(m[i]) * a + bg[k]! * (1 - a)));
  return `#${mix.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
}
