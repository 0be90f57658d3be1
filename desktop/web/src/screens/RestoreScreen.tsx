// Placeholder until the screen is built.
export function RestoreScreen() {
  return <h1 className="text-2xl font-bold">Restore</h1>;
}
