// Placeholder until the screen is built.
export function AccountScreen() {
  return <h1 className="text-2xl font-bold">Account</h1>;
}
