// Placeholder until the screen is built.
export function DashboardScreen() {
  return <h1 className="text-2xl font-bold">Dashboard</h1>;
}
