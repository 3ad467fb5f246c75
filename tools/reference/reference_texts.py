"""The texts whose reference vectors the embedding tests compare against.

Code and prose, short and long: the last text is longer than every test
model's sequence cap, so it checks truncation as well.
"""


def long_code():
    lines = ["// A long generated translation unit: longer than any sequence cap."]
    for i in range(60):
        lines.append(f"static int step_{i}(const std::vector<int>& values, int bias) {{")
        lines.append(f"  int total = bias * {i + 3};  // running sum number {i}")
        lines.append("  for (int v : values) total += v % 7 == 0 ? v / 7 : v;")
        lines.append("  return total;")
        lines.append("}")
    return "\n".join(lines) + "\n"


TEXTS = [
    "The quick brown fox jumps over the lazy dog.",
    'def add(a, b):\n    """Return the sum of a and b."""\n    return a + b\n',
    "   Leading and trailing blanks are stripped before encoding.\t\n",
    "Café naïve résumé — ΣΊΣΥΦΟΣ ὈΔΥΣΣΕΎΣ; 日本語のテキスト; Привет, мир!",
    "",
    "#include <vector>\nint main() { std::vector<int> v{1, 2, 3}; return v.size() == 3 ? 0 : 1; }\n",
    long_code(),
]


def reference_entries(model, texts, cap):
    """input_ids as the model consumes them (stripped, cut at `cap`), the
    untruncated token count of the raw text, and the normalised vector."""
    model.max_seq_length = cap
    features = model.tokenize(texts)
    vectors = model.encode(texts, batch_size=32, normalize_embeddings=True)
    entries = []
    for i, text in enumerate(texts):
        mask = features["attention_mask"][i].tolist()
        ids = [t for t, m in zip(features["input_ids"][i].tolist(), mask) if m]
        count = len(model.tokenizer([text])["input_ids"][0])
        entries.append({
            "text": text,
            "input_ids": ids,
            "token_count": count,
            "vector": [float("%.8g" % x) for x in vectors[i].tolist()],
        })
    return entries
