"""Checks that the two parsers' hrefs for the benchmark corpus are the same
bytes. The one allowed difference: an entry from the conformance data
(tests/data/wpt-url/urltestdata.json) where ours is the data's expected
href and the baseline's is not, because the baseline implements an older
text of the URL Standard. Usage: compare_hrefs.py CORPUS OURS BASELINE DATA"""
import json
import sys

corpus_file, ours_file, baseline_file, data_file = sys.argv[1:5]
expected = {}
for case in json.load(open(data_file, encoding="utf-8")):
    if isinstance(case, dict) and "href" in case:
        expected[(case["input"], case["base"])] = case["href"]

corpus = [json.loads(line) for line in open(corpus_file, encoding="utf-8")]
ours = [json.loads(line) for line in open(ours_file, encoding="utf-8")]
baseline = [json.loads(line) for line in open(baseline_file, encoding="utf-8")]
if not len(corpus) == len(ours) == len(baseline):
    sys.exit(f"hrefs: {len(ours)} of ours and {len(baseline)} of the baseline's for {len(corpus)} entries")

newer, wrong = [], []
for entry, mine, theirs in zip(corpus, ours, baseline):
    if mine == theirs:
        continue
    if expected.get((entry["input"], entry["base"])) == mine:
        newer.append(entry)
    else:
        wrong.append((entry, mine, theirs))
for entry, mine, theirs in wrong[:20]:
    print(f"hrefs differ for {json.dumps(entry)}: ours {json.dumps(mine)}, baseline {json.dumps(theirs)}",
          file=sys.stderr)
if wrong:
    sys.exit(f"hrefs: {len(wrong)} of {len(corpus)} differ from the baseline's")
print(f"hrefs: {len(corpus) - len(newer)} of {len(corpus)} byte-identical to the baseline's; the other {len(newer)} "
      "are the conformance data's expected hrefs, which the baseline's older parser does not give")
