// Placeholder screen until the shell and its screens arrive.
export function App() {
  return (
    <main class="placeholder">
      <h1>stillwren</h1>
    </main>
  );
}
