// Prints the rows of an Access file as the npm package mdb-reader reads
// them, in a form the tests compare with our engine's reading
// (mdb_reader_oracle.h):
//
//   node mdb_reader_rows.mjs FILE [TABLE] [--password P] [--system]
//
// mdb-reader is loaded from the folder $MDB_READER_DIR (where
// `npm install mdb-reader` ran), else from beside this script.
//
// Per table, in the order mdb-reader lists them: a line "## <name>", then
// one line per row: the columns sorted by name, each "<name>=<value>",
// separated by tabs. Values:
//   NULL                  null
//   true / false          Yes/No
//   decimal digits        Byte, Integer, Long Integer
//   c:<integer>           Currency, scaled by 10000
//   d:<16 hex digits>     Single, Double: the IEEE bits of the value as a double
//   t:<integer>           Date/Time: milliseconds since 1970-01-01 (mdb-reader's Date)
//   s:<text>              Text, Memo: backslash, tab, CR and LF escaped
//   x:<hex>               Binary, OLE
//   g:<hex groups>        Replication ID, lower case, no braces
//   n:<text>              Decimal, as mdb-reader gives it
// Exit status 0, or 1 with a message on standard error.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const from = process.env.MDB_READER_DIR
  ? join(resolve(process.env.MDB_READER_DIR), "package.json")
  : import.meta.url;
const { default: MDBReader } = await import(
  pathToFileURL(createRequire(from).resolve("mdb-reader")).href
);

function escapeText(s) {
  return s.replace(/[\\\t\r\n]/g, (c) => ({ "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n" })[c]);
}

function currencyUnits(text) {
  const negative = text.startsWith("-");
  const [whole, fraction = ""] = (negative ? text.slice(1) : text).split(".");
  const units = BigInt(whole || "0") * 10000n + BigInt((fraction + "0000").slice(0, 4));
  return (negative ? -units : units).toString();
}

function show(type, v) {
  if (v === null || v === undefined) return "NULL";
  switch (type) {
    case "boolean":
      return v ? "true" : "false";
    case "byte":
    case "integer":
    case "long":
      return String(v);
    case "currency":
      return "c:" + currencyUnits(String(v));
    case "float":
    case "double": {
      const b = Buffer.alloc(8);
      b.writeDoubleBE(v);
      return "d:" + b.toString("hex");
    }
    case "datetime":
      return "t:" + String(v.getTime());
    case "text":
    case "memo":
      return "s:" + escapeText(v);
    case "binary":
    case "ole":
      return "x:" + Buffer.from(v).toString("hex");
    case "repid":
      return "g:" + String(v).toLowerCase().replace(/[{}]/g, "");
    default:
      return "n:" + escapeText(String(v));
  }
}

const args = process.argv.slice(2);
let password;
let system = false;
const positional = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === "--password") password = args[++i];
  else if (args[i] === "--system") system = true;
  else positional.push(args[i]);
}
if (positional.length < 1 || positional.length > 2) {
  process.stderr.write("usage: node mdb_reader_rows.mjs FILE [TABLE] [--password P] [--system]\n");
  process.exit(2);
}
try {
  const reader = new MDBReader(readFileSync(positional[0]), password ? { password } : undefined);
  const names =
    positional.length === 2
      ? [positional[1]]
      : reader.getTableNames({ normalTables: true, systemTables: system, linkedTables: false });
  const out = [];
  for (const name of names) {
    const table = reader.getTable(name);
    const columns = table
      .getColumns()
      .map((c) => ({ name: c.name, type: c.type }))
      .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    out.push("## " + name);
    for (const row of table.getData()) {
      out.push(columns.map((c) => c.name + "=" + show(c.type, row[c.name])).join("\t"));
    }
  }
  process.stdout.write(out.join("\n") + "\n");
} catch (e) {
  process.stderr.write("mdb-reader: " + (e && e.message ? e.message : String(e)) + "\n");
  process.exit(1);
}
