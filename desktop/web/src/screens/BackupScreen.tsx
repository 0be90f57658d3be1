// Placeholder until the screen is built.
export function BackupScreen() {
  return <h1 className="text-2xl font-bold">Backup</h1>;
}
