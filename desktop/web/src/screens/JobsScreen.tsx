// Placeholder until the screen is built.
export function JobsScreen() {
  return <h1 className="text-2xl font-bold">Jobs</h1>;
}
