// Makes tests/data/pinyin_reference.tsv, the expected pinyin of the site names
// in tests/data/chinese_site_names.txt, with the npm library pinyin-pro (an
// independent reference for the program's pinyin search). Each line: the
// name, a tab, and the toneless reading of each of its characters, separated
// by spaces ("ü" written "v"); a character that is not Chinese stands for
// itself, in lower case.
//
// To make the table again (outside the repository, then copy the result in):
//   mkdir /tmp/pinyinref && cd /tmp/pinyinref && npm init -y && npm install pinyin-pro
//   node /path/to/tests/tools/make_pinyin_reference.mjs \
//        /path/to/tests/data/chinese_site_names.txt > /path/to/tests/data/pinyin_reference.tsv
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const require = createRequire(join(process.cwd(), 'package.json'));
const { pinyin } = require('pinyin-pro');

const names = readFileSync(process.argv[2], 'utf8').split('\n').map((s) => s.trim()).filter((s) => s.length > 0);
for (const name of names) {
  const readings = pinyin(name, { toneType: 'none', type: 'array', v: true, nonZh: 'spaced' })
    .map((r) => r.toLowerCase())
    .filter((r) => r.trim().length > 0);
  process.stdout.write(`${name}\t${readings.join(' ')}\n`);
}
