// Reads a board recipe written in HJSON, as the board would, and prints the
// door's command line from it (one word a line), after checking what the
// board needs of a door's menu entry: an entry of module abracadabra with a
// config block holding name, cmd, cwd and args, or a menu's submit entry
// that opens one. Exits non-zero, with the parser's reason, when the board
// would refuse it.
"use strict";
const fs = require("fs");
const path = require("path");
const Hjson = require(path.join(process.argv[3], "node_modules", "hjson"));

const file = process.argv[2];
const recipe = Hjson.parse(fs.readFileSync(file, "utf8"));
const fail = (why) => {
  console.error(`${file}: ${why}`);
  process.exit(1);
};
const entries = Object.entries(recipe);
if ("action" in recipe) {
  if (!/^@menu:\w+$/.test(recipe.action)) fail(`the submit entry's action is ${recipe.action}`);
  if (!recipe.value || !recipe.value.command) fail("the submit entry has no command");
  console.log(`menu ${recipe.action.slice(6)}`);
  process.exit(0);
}
if (entries.length !== 1) fail("one menu entry expected");
const [key, entry] = entries[0];
if (entry.module !== "abracadabra") fail(`module is ${entry.module}`);
const config = entry.config || fail("no config block");
for (const field of ["name", "cmd", "cwd", "io", "dropFileType"])
  if (typeof config[field] !== "string" || !config[field]) fail(`config.${field} is missing`);
if (!Array.isArray(config.args)) fail("config.args is not a list");
console.log(`entry ${key}`);
console.log(`cwd ${config.cwd}`);
console.log(`encoding ${config.encoding || "cp437"}`);
console.log(`command ${[config.cmd, ...config.args].join("\t")}`);
