import { describe, expect, test } from 'vitest';
import { breadcrumbs, coveredBy, landingPath, parentOf, toggleSelection } from './paths';

describe('snapshot paths', () => {
  test('breadcrumbs and parents', () => {
    expect(breadcrumbs('/')).toEqual([{ label: 'Snapshot root', path: '/' }]);
    expect(breadcrumbs('/home/ann')).toEqual([
      { label: 'Snapshot root', path: '/' },
      { label: 'home', path: '/home' },
      { label: 'ann', path: '/home/ann' },
    ]);
    expect([parentOf('/home/ann'), parentOf('/home'), parentOf('/')]).toEqual(['/home', '/', '/']);
  });

  test.each([
    ['ticks an item', [], '/a/b', ['/a/b']],
    ['unticks it again', ['/a/b'], '/a/b', []],
    ['a folder replaces what it holds', ['/a/b', '/a/bc', '/x'], '/a', ['/a', '/x']],
    ['a sibling with a longer name is not inside', ['/a/bc'], '/a/b', ['/a/b', '/a/bc']],
  ])('%s', (_name, selected, path, want) => {
    expect(toggleSelection(selected, path)).toEqual(want);
  });

  test('inside a ticked folder, and where items land', () => {
    expect(coveredBy('/a/b/c', ['/a/b'])).toBe(true);
    expect(coveredBy('/a/bc', ['/a/b'])).toBe(false);
    expect(coveredBy('/anything', ['/'])).toBe(true);
    expect(landingPath('/tmp/out/', '/home/ann/x')).toBe('/tmp/out/home/ann/x');
    expect(landingPath('/', '/home/ann/x')).toBe('/home/ann/x');
  });
});
