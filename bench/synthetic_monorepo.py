#!/usr/bin/env python3
"""Writes a synthetic monorepo as a git repository, for the scale runs of
index_bench.sh.

    bench/synthetic_monorepo.py DIR FILES [SEED]

DIR gets FILES source files in Python (40 %), TypeScript (35 %) and Go (25 %),
one language per service, about 50 files per directory, and one commit of
them. File sizes follow a log-normal law (median about 1.5 KB, a few files of
tens of KB, none above 200 KB), as in real repositories; the code is made of
classes, methods and functions with varied names, so that parsers, trigram
indexes and embeddings see text of the usual kind. The same SEED (default 1)
writes the same repository.
"""
import os
import random
import subprocess
import sys

WORDS = ("account order cart price stock user session token cache queue event route "
         "config report invoice payment ledger audit batch stream shard index record "
         "schema policy quota tenant region metric trace span buffer parser render").split()
VERBS = "load save build apply merge split check scan fetch update compute resolve".split()

PYTHON = '''
class {Cls}:
    """Keeps the {w1} of one {w2} and answers for its {w3}."""

    def __init__(self, {a}, {b}):
        self.{a} = {a}
        self.{b} = {b}

    def {verb}_{w3}(self, items):
        total = 0
        for item in items:
            if item > self.{a}:
                total += item * {k}
        return total


def {verb}_{w1}_{n}(value, {b}=None):
    """Returns the {w1} of `value` for the {w2} named {b}."""
    if {b} is None:
        return value.strip().lower() + "{w3}"
    return "{w2}:" + value + str({k})
'''

TYPESCRIPT = '''
export interface {Cls}Options {{
  {a}: number;
  {b}: string;
}}

export class {Cls} {{
  constructor(private readonly options: {Cls}Options) {{}}

  {verb}{W3}(items: number[]): number {{
    let total = 0;
    for (const item of items) {{
      if (item > this.options.{a}) total += item * {k};
    }}
    return total;
  }}
}}

export function {verb}{W1}{n}(value: string, {b}?: string): string {{
  return {b} === undefined ? value.trim().toLowerCase() + "{w3}" : "{w2}:" + value;
}}
'''

GO = '''
// {Cls} keeps the {w1} of one {w2}.
type {Cls} struct {{
	{A} int
	{B} string
}}

// {Verb}{W3} sums the items above the limit.
func (c *{Cls}) {Verb}{W3}(items []int) int {{
	total := 0
	for _, item := range items {{
		if item > c.{A} {{
			total += item * {k}
		}}
	}}
	return total
}}

// {Verb}{W1}{n} normalises a {w2} name.
func {Verb}{W1}{n}(value string) string {{
	return strings.ToLower(strings.TrimSpace(value)) + "{w3}"
}}
'''

LANGUAGES = (("py", PYTHON, 0.40), ("ts", TYPESCRIPT, 0.35), ("go", GO, 0.25))


def header(ext, package):
    if ext == "py":
        return "import os\nimport sys\n"
    if ext == "ts":
        return 'import { readFileSync } from "fs";\n'
    return "package " + package + "\n\nimport \"strings\"\n"


def block(rng, template, serial):
    w1, w2, w3 = rng.sample(WORDS, 3)
    verb = rng.choice(VERBS)
    a, b = rng.sample(WORDS, 2)
    return template.format(
        Cls=w1.capitalize() + w2.capitalize() + str(serial), w1=w1, w2=w2, w3=w3,
        W1=w1.capitalize(), W3=w3.capitalize(), verb=verb, Verb=verb.capitalize(),
        a=a, b=b + "_name", A=a.capitalize(), B=b.capitalize() + "Name", k=rng.randint(2, 99),
        n=serial)


def file_text(rng, ext, template, package):
    size = min(200_000, max(200, int(rng.lognormvariate(7.3, 0.9))))
    parts = [header(ext, package)]
    length = len(parts[0])
    serial = 0
    while length < size:
        part = block(rng, template, serial)
        parts.append(part)
        length += len(part)
        serial += 1
    return "".join(parts)


def main():
    root, files = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    per_dir, dirs_per_service = 50, 8
    written = 0
    service = 0
    while written < files:
        ext, template, _ = rng.choices(LANGUAGES, weights=[w for *_, w in LANGUAGES])[0]
        for d in range(dirs_per_service):
            package = "pkg%d" % d
            folder = os.path.join(root, "services", "s%05d" % service, package)
            os.makedirs(folder, exist_ok=True)
            for f in range(per_dir):
                if written == files:
                    break
                with open(os.path.join(folder, "%s_%d.%s" % (rng.choice(WORDS), f, ext)), "w") as out:
                    out.write(file_text(rng, ext, template, package))
                written += 1
        service += 1
    git = ["git", "-C", root, "-c", "user.name=bench", "-c", "user.email=bench@dravik"]
    subprocess.run(git[:3] + ["init", "-q"], check=True)
    subprocess.run(git + ["add", "-A"], check=True)
    subprocess.run(git + ["commit", "-qm", "synthetic monorepo"], check=True)


if __name__ == "__main__":
    main()
