// Path arithmetic for walking a snapshot: absolute, "/"-separated paths as the snapshot
// stores them.

export interface Crumb {
  label: string;
  path: string;
}

/** "/home/ann" -> [Snapshot root "/", "home" "/home", "ann" "/home/ann"]. */
export function breadcrumbs(path: string): Crumb[] {
  const crumbs: Crumb[] = [{ label: 'Snapshot root', path: '/' }];
  let walked = '';
  for (const part of path.split('/').filter(Boolean)) {
    walked += `/${part}`;
    crumbs.push({ label: part, path: walked });
  }
  return crumbs;
}

export function parentOf(path: string): string {
  const cut = path.replace(/\/+$/, '').lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
}

/** Whether `path` lies inside (or is) one of the ticked folders. */
export function coveredBy(path: string, selected: string[]): boolean {
  return selected.some((item) => path === item || path.startsWith(item === '/' ? '/' : `${item}/`));
}

/** Ticks or unticks one item; ticking a folder drops the items inside it, now redundant. */
export function toggleSelection(selected: string[], path: string): string[] {
  if (selected.includes(path)) return selected.filter((item) => item !== path);
  return [...selected.filter((item) => !item.startsWith(`${path}/`)), path].sort();
}

/** Where an item of the snapshot lands: `<target>/<original path>` (the path itself for "/"). */
export function landingPath(target: string, original: string): string {
  const base = target.replace(/\/+$/, '');
  return base === '' ? original : `${base}${original}`;
}
