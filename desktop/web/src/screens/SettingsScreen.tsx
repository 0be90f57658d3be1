// Placeholder until the screen is built.
export function SettingsScreen() {
  return <h1 className="text-2xl font-bold">Settings</h1>;
}
