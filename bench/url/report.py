"""Prints the URL benchmark's medians and ratios from the lines
"node {json}" / "ours {json}" that bench/url/run collected."""
import json
import statistics
import sys

rows = {"node": [], "ours": []}
for line in open(sys.argv[1]):
    who, _, text = line.partition(" ")
    rows[who].append(json.loads(text))
node, ours = rows["node"], rows["ours"]
print(f"URL benchmark: {ours[0]['entries']} entries that both parsers accept, {len(ours)} rounds of "
      f"{sys.argv[2]} s per figure, medians; baseline Node.js {node[0]['version']} built-in URL")
print("cost ratio = baseline rate / Quorvin rate (time per item relative to the baseline; below 1 is faster)")


def line(name, key, baseline_name):
    mine = statistics.median(r[key] for r in ours)
    if not all(key in r for r in node):
        print(f"  {name:<34} Quorvin {mine:>12,.0f} /s   (no baseline: {baseline_name} is not available)")
        return
    base = statistics.median(r[key] for r in node)
    print(f"  {name:<34} Quorvin {mine:>12,.0f} /s   {baseline_name} {base:>12,.0f} /s   "
          f"cost ratio {base / mine:.2f}")


line("parse + href", "url_per_second", "Node.js URL")
line("permission pattern test(text)", "pattern_per_second", node[0].get("pattern_impl", "URLPattern"))
