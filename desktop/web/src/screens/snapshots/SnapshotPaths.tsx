/** A snapshot's backed-up paths, one a line; a long one is shortened, whole in its tooltip. */
export function SnapshotPaths({ paths, className }: { paths: string[]; className: string }) {
  return (
    <ul className={className}>
      {paths.map((path) => (
        <li key={path} className="truncate font-mono text-sm" title={path}>
          {path}
        </li>
      ))}
    </ul>
  );
}
