// Placeholder until the screen is built.
export function SetupScreen() {
  return <h1 className="text-2xl font-bold">Setup</h1>;
}
