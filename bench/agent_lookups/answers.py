"""Reading a tool's answer as an agent receives it (a CallToolResult), without
relying on more of its shape than every dravik gives:

- the size is the characters (code points) of its text items, what a
  client puts into the agent's context;
- the tool's value is "structuredContent", else the last text item that is
  a JSON object;
- the places it names, in order: the entries of "definitions" first, then
  those of any other list of the value, or of an object in it, whose
  entries carry a path and a line (the candidates or other matches an
  answer may add). An entry's place is its own "path" and "line"
  (1-based), or those of a "location" object inside it.
"""
import json


def size(result):
    return sum(len(item.get("text", "")) for item in result.get("content", [])
               if item.get("type") == "text")


def value(result):
    structured = result.get("structuredContent")
    if isinstance(structured, dict):
        return structured
    for item in reversed(result.get("content", [])):
        try:
            parsed = json.loads(item.get("text", ""))
        except ValueError:
            continue
        if isinstance(parsed, dict):
            return parsed
    return {}


def message(result):
    texts = [item.get("text", "") for item in result.get("content", []) if item.get("type") == "text"]
    return texts[0] if texts else ""


def place(entry):
    if not isinstance(entry, dict):
        return None
    for holder in (entry, entry.get("location")):
        if isinstance(holder, dict):
            path, line = holder.get("path"), holder.get("line")
            if isinstance(path, str) and isinstance(line, int):
                return path, line
    return None


def places(answer):
    """(path, line) of every place the answer names, in its order."""
    keys = ["definitions"] + [key for key in answer if key != "definitions"]
    found = []
    for key in keys:
        held = answer.get(key)
        lists = held.values() if isinstance(held, dict) else [held]
        for entries in lists:
            if isinstance(entries, list):
                found.extend(p for p in map(place, entries) if p is not None)
    return found


def outcome(result):
    """"answer", "ambiguous" (an error that names several matches) or "error"."""
    if not result.get("isError"):
        return "answer"
    answer = value(result)
    if "candidates" in answer or "ambiguous" in message(result).lower():
        return "ambiguous"
    return "error"
