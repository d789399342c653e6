// The part of the data API (PostgREST) that supabase-js and this program use: rpc calls
// and table reads and writes with simple filters, each inside a transaction that runs as
// the request's role with its JWT claims set, so grants, row-level security and
// auth.uid() decide exactly as in the hosted project.

const identifier = /^[A-Za-z_][A-Za-z0-9_]*$/;
const quote = (name) => `"${name.replaceAll('"', '""')}"`;

export class RestError extends Error {
  constructor(status, code, message, details = null, hint = null) {
    super(message);
    this.status = status;
    this.code = code;
    this.details = details;
    this.hint = hint;
  }
}

function name(text, what) {
  if (!identifier.test(text ?? "")) throw new RestError(400, "PGRST100", `"${text}" is not a valid ${what}`);
  return quote(text);
}

const comparisons = { eq: "=", neq: "<>", gt: ">", gte: ">=", lt: "<", lte: "<=", like: "LIKE", ilike: "ILIKE" };
const reserved = new Set(["select", "order", "limit", "offset", "columns", "on_conflict"]);

// `col=op.value` pairs of the query string, as SQL on the alias _t with bound values.
function filters(query, params) {
  const clauses = [];
  for (const [key, raw] of query) {
    if (reserved.has(key)) continue;
    const column = `_t.${name(key, "column")}`;
    let text = raw;
    let negate = false;
    if (text.startsWith("not.")) {
      negate = true;
      text = text.slice(4);
    }
    const dot = text.indexOf(".");
    const op = dot < 0 ? text : text.slice(0, dot);
    const value = dot < 0 ? "" : text.slice(dot + 1);
    let clause;
    if (op in comparisons) {
      params.push(op === "like" || op === "ilike" ? value.replaceAll("*", "%") : value);
      clause = `${column} ${comparisons[op]} $${params.length}`;
    } else if (op === "is") {
      const target = { null: "NULL", true: "TRUE", false: "FALSE", unknown: "UNKNOWN" }[value.toLowerCase()];
      if (!target) throw new RestError(400, "PGRST100", `"${raw}" is not a valid filter`);
      clause = `${column} IS ${target}`;
    } else if (op === "in" && value.startsWith("(") && value.endsWith(")")) {
      const items = value.slice(1, -1).match(/"(?:[^"\\]|\\.)*"|[^,]+/g) ?? [];
      params.push(items.map((item) => (item.startsWith('"') ? JSON.parse(item) : item)));
      clause = `${column} = ANY($${params.length})`;
    } else {
      throw new RestError(400, "PGRST100", `"${raw}" is not a valid filter`);
    }
    clauses.push(negate ? `NOT (${clause})` : clause);
  }
  return clauses.length ? ` WHERE ${clauses.join(" AND ")}` : "";
}

function selection(query) {
  const text = query.get("select") ?? "*";
  if (text === "*") return "*";
  return text
    .split(",")
    .map((part) => name(part.trim(), "column"))
    .join(", ");
}

function ordering(query) {
  const text = query.get("order");
  if (!text) return "";
  const terms = text.split(",").map((term) => {
    const [column, ...modifiers] = term.split(".");
    let sql = `_t.${name(column, "column")}`;
    for (const modifier of modifiers) {
      const word = { asc: "ASC", desc: "DESC", nullsfirst: "NULLS FIRST", nullslast: "NULLS LAST" }[modifier];
      if (!word) throw new RestError(400, "PGRST100", `"${term}" is not a valid ordering`);
      sql += ` ${word}`;
    }
    return sql;
  });
  return ` ORDER BY ${terms.join(", ")}`;
}

function count(query, key) {
  const text = query.get(key);
  if (text === null) return "";
  if (!/^\d+$/.test(text)) throw new RestError(400, "PGRST100", `"${text}" is not a valid ${key}`);
  return ` ${key.toUpperCase()} ${Number(text)}`;
}

function preference(headers, key) {
  const match = new RegExp(`(?:^|[,\\s])${key}=([a-z-]+)`).exec(headers.prefer ?? "");
  return match ? match[1] : null;
}

// SQL that aggregates a row source into one JSON array, the way PostgREST renders rows.
const rowsJson = (source, columns) =>
  `SELECT coalesce(json_agg(_r), '[]') AS rows FROM (SELECT ${columns} FROM ${source}) _r`;

function rowObjects(body) {
  const rows = Array.isArray(body) ? body : [body];
  if (rows.length === 0 || rows.some((row) => row === null || typeof row !== "object" || Array.isArray(row))) {
    throw new RestError(400, "PGRST102", "Empty or invalid json");
  }
  return rows;
}

/** SQL that finds the kind of a relation of the public schema (pg_class.relkind). */
export const relationQuery =
  "SELECT c.relkind AS kind FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace AND c.relname = $1";

/**
 * Refuses a name the table routes do not serve. Like the hosted API they serve tables,
 * views and foreign tables; a sequence, an index or a type is not found.
 */
export function checkServed(table, kind) {
  if (!["r", "p", "v", "m", "f"].includes(kind)) {
    throw new RestError(404, "PGRST205", `Could not find the table 'public.${table}' in the schema cache`);
  }
}

/** The SQL and parameters of one table request; `reply` shapes the answer from its rows. */
export function tableStatement({ method, table, query, headers, body }) {
  const target = `public.${name(table, "table")}`;
  const params = [];
  const returning = method === "GET" || preference(headers, "return") === "representation";
  const columns = selection(query);

  if (method === "GET") {
    const where = filters(query, params);
    const source = `(SELECT _t.* FROM ${target} _t${where}${ordering(query)}${count(query, "limit")}${count(query, "offset")}) _s`;
    return { sql: rowsJson(source, columns), params, returning, status: 200 };
  }
  if (method === "POST") {
    const rows = rowObjects(body);
    const keys = [...new Set(rows.flatMap((row) => Object.keys(row)))].map((key) => name(key, "column"));
    params.push(JSON.stringify(rows));
    const insert = `INSERT INTO ${target} (${keys.join(", ")}) SELECT ${keys.join(", ")} FROM json_populate_recordset(NULL::${target}, $1::json) RETURNING *`;
    return { sql: `WITH _w AS (${insert}) ${rowsJson("_w", columns)}`, params, returning, status: 201 };
  }
  if (method === "PATCH") {
    const [row] = rowObjects(body);
    if (Array.isArray(body)) throw new RestError(400, "PGRST102", "Empty or invalid json");
    params.push(JSON.stringify(row));
    const sets = Object.keys(row).map((key) => `${name(key, "column")} = _p.${quote(key)}`);
    const update = `UPDATE ${target} AS _t SET ${sets.join(", ")} FROM json_populate_record(NULL::${target}, $1::json) _p${filters(query, params)} RETURNING _t.*`;
    return {
      sql: `WITH _w AS (${update}) ${rowsJson("_w", columns)}`,
      params,
      returning,
      status: returning ? 200 : 204,
    };
  }
  if (method === "DELETE") {
    const remove = `DELETE FROM ${target} AS _t${filters(query, params)} RETURNING _t.*`;
    return {
      sql: `WITH _w AS (${remove}) ${rowsJson("_w", columns)}`,
      params,
      returning,
      status: returning ? 200 : 204,
    };
  }
  throw new RestError(405, "PGRST117", `Unsupported HTTP method: ${method}`);
}

/** SQL that lists the overloads of a public function with their arguments, for `rpcStatement`. */
export const functionsQuery = `
  SELECT coalesce(p.proargnames, '{}') AS names,
    array(SELECT format_type(t.oid, NULL) FROM unnest(p.proargtypes) WITH ORDINALITY t (oid, n) ORDER BY t.n) AS types,
    p.pronargdefaults AS defaults
  FROM pg_proc p
  WHERE p.pronamespace = 'public'::regnamespace AND p.proname = $1 AND p.prokind = 'f' AND p.proargmodes IS NULL`;

/**
 * A call of a function of the public schema with named arguments. As the hosted API does,
 * the body goes to PostgreSQL as one JSON value and each argument is read from it with its
 * declared type, so a JSON string stays a string even where the function takes jsonb.
 * `functions` are the overloads `functionsQuery` found.
 */
export function rpcStatement({ fn, body, functions }) {
  if (body === null || typeof body !== "object" || Array.isArray(body)) {
    throw new RestError(400, "PGRST102", "Empty or invalid json");
  }
  const keys = Object.keys(body);
  const fits = functions.filter(({ names, types, defaults }) => {
    const required = names.slice(0, types.length - defaults);
    return (
      names.length === types.length &&
      keys.every((key) => names.includes(key)) &&
      required.every((key) => keys.includes(key))
    );
  });
  if (fits.length !== 1) {
    const wanted = `public.${fn}(${[...keys].sort().join(", ")})`;
    if (fits.length > 1) {
      throw new RestError(300, "PGRST203", `Could not choose the best candidate function between: ${wanted}`);
    }
    throw new RestError(404, "PGRST202", `Could not find the function ${wanted} in the schema cache`);
  }
  const { names, types } = fits[0];
  const given = names.map((argument, i) => [argument, types[i]]).filter(([argument]) => keys.includes(argument));
  const call = `public.${quote(fn)}(${given.map(([argument]) => `${quote(argument)} => _a.${quote(argument)}`).join(", ")})`;
  if (given.length === 0) return { sql: `SELECT to_json(${call}) AS result`, params: [] };
  const record = given.map(([argument, type]) => `${quote(argument)} ${type}`).join(", ");
  return {
    sql: `SELECT to_json(${call}) AS result FROM json_to_record($1::json) AS _a (${record})`,
    params: [JSON.stringify(body)],
  };
}

/** The HTTP status PostgREST gives a database error. */
export function errorStatus(code, role) {
  if (code === "42501") return role === "anon" ? 401 : 403;
  if (code === "42P01" || code === "42883") return 404;
  if (code === "23505" || code === "23503") return 409;
  if (code === "25006") return 405;
  if (/^(08|53|57)/.test(code ?? "")) return 503;
  if (/^(22|23|42|P0)/.test(code ?? "")) return 400;
  return 500;
}
