// Memory of one program: the PSS of its own process tree (the process and its descendants),
// never every process of that name on the machine.
import { readFileSync, readdirSync } from "node:fs";

function processTable() {
  const rows = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      rows.push({
        pid: Number(pid),
        ppid: Number(/^PPid:\s+(\d+)$/m.exec(status)[1]),
        name: /^Name:\s+(.*)$/m.exec(status)[1],
      });
    } catch {
      /* gone */
    }
  }
  return rows;
}

/** The processes of the tree under `root`, with their PSS in MiB. */
export function treeParts(root) {
  const rows = processTable();
  const tree = rows.filter((r) => r.pid === root);
  for (let i = 0; i < tree.length; ++i) tree.push(...rows.filter((r) => r.ppid === tree[i].pid));
  return tree.map(({ pid, name }) => {
    let kb = 0;
    try {
      kb = Number(/^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
    } catch {
      /* gone */
    }
    return { pid, name, pss: kb / 1024 };
  });
}

/** PSS of the whole tree under `root`, in MiB. */
export const treePss = (root) => treeParts(root).reduce((sum, p) => sum + p.pss, 0);
