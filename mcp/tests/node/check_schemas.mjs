// Compiles every catalogued tool input schema with ajv's 2020-12 validator in strict mode: a schema that a
// strict validator rejects would make clients refuse the whole tool list.
import Ajv2020 from "ajv/dist/2020.js";
import { readFileSync } from "node:fs";

const path = process.argv[2];
const lines = readFileSync(path, "utf8").split("\n").filter((line) => line.length > 0);
const ajv = new Ajv2020({ strict: true, allowUnionTypes: true });
let failures = 0;
for (const line of lines) {
  const tool = JSON.parse(line);
  try {
    ajv.compile(tool.inputSchema);
  } catch (error) {
    failures++;
    console.error(`${tool.name}: ${error.message}`);
  }
}
if (lines.length !== 62) {
  console.error(`expected 62 tools, read ${lines.length}`);
  failures++;
}
console.log(`${lines.length - failures} of ${lines.length} schemas compiled`);
process.exit(failures === 0 ? 0 : 1);
