// Placeholder until the screen is built.
export function SnapshotsScreen() {
  return <h1 className="text-2xl font-bold">Snapshots</h1>;
}
