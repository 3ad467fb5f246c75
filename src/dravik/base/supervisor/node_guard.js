// dravik-node-guard.js: loaded into a confined node program (node
// --require) where the kernel offers no Landlock. It reads the rules of
// DRAVIK_CONFINEMENT (see supervisor_protocol.h) and makes the fs module
// refuse, with EACCES, to open, read, list or change a path outside them:
// "r" paths may be read, "w" paths also written. A path counts where its
// links lead. Node's own loading of modules is not affected.
'use strict';

const fs = require('fs');
const path = require('path');
const { fileURLToPath } = require('url');

const realpath = fs.realpathSync.native;

// Where `p` leads: the real path of its longest existing prefix, with the
// rest appended.
function resolved(p) {
  let head = path.resolve(p);
  const rest = [];
  for (;;) {
    try {
      return path.join(realpath(head), ...rest.reverse());
    } catch (error) {
      const parent = path.dirname(head);
      if (parent === head) return path.resolve(p);
      rest.push(path.basename(head));
      head = parent;
    }
  }
}

const readable = [];
const writable = [];
for (const line of (process.env.DRAVIK_CONFINEMENT || '').split('\n')) {
  const kind = line.slice(0, 2);
  if (kind !== 'r ' && kind !== 'w ') continue;
  const root = resolved(line.slice(2));
  readable.push(root);
  if (kind === 'w ') writable.push(root);
}

function within(roots, p) {
  return roots.some((root) => p === root || p.startsWith(root.endsWith('/') ? root : root + '/'));
}

function pathText(p) {
  if (typeof p === 'string') return p;
  if (Buffer.isBuffer(p)) return p.toString();
  if (p instanceof URL) return fileURLToPath(p);
  return null;  // a descriptor: opened already
}

function refusal(syscall, p) {
  const error = new Error(`EACCES: permission denied, ${syscall} '${p}'`);
  return Object.assign(error, { errno: -13, code: 'EACCES', syscall, path: p });
}

// The refusal for `p`, or null when it may be used so.
function check(syscall, p, write) {
  const text = pathText(p);
  if (text === null) return null;
  return within(write ? writable : readable, resolved(text)) ? null : refusal(syscall, text);
}

function writesFlags(flags) {
  if (typeof flags === 'number') {
    const { O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND } = fs.constants;
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) !== 0;
  }
  return typeof flags === 'string' && /[wa+]/.test(flags);
}

// Which arguments of each function name paths, and whether it writes them.
const reads = (syscall) => (args) => [[syscall, args[0], false]];
const writes = (syscall) => (args) => [[syscall, args[0], true]];
const both = (syscall) => (args) => [[syscall, args[0], false], [syscall, args[1], true]];
const opens = (args) => {
  const flags = args[1] && typeof args[1] === 'object' ? args[1].flags : args[1];
  return [['open', args[0], writesFlags(flags)]];
};
const moves = (args) => [['rename', args[0], true], ['rename', args[1], true]];
const guarded = {
  open: opens, readFile: reads('open'), readdir: reads('scandir'), opendir: reads('opendir'),
  createReadStream: reads('open'), copyFile: both('copyfile'), cp: both('cp'),
  writeFile: writes('open'), appendFile: writes('open'), createWriteStream: writes('open'),
  mkdir: writes('mkdir'), mkdtemp: writes('mkdtemp'), rm: writes('rm'), rmdir: writes('rmdir'),
  unlink: writes('unlink'), rename: moves, truncate: writes('open'), symlink: (args) =>
    [['symlink', args[1], true]], link: both('link'),
};

function refused(name, args) {
  for (const [syscall, p, write] of guarded[name](args)) {
    const error = check(syscall, p, write);
    if (error) return error;
  }
  return null;
}

for (const name of Object.keys(guarded)) {
  for (const [owner, variant, kind] of [
    [fs, name + 'Sync', 'sync'], [fs, name, 'callback'], [fs.promises, name, 'promise'],
  ]) {
    const original = owner[variant];
    if (typeof original !== 'function') continue;
    const wrapped = function (...args) {
      const error = refused(name, args);
      if (!error) return original.apply(this, args);
      if (kind === 'promise') return Promise.reject(error);
      if (kind === 'callback' && !name.startsWith('create')) {
        const callback = args[args.length - 1];
        if (typeof callback === 'function') {
          process.nextTick(callback, error);
          return undefined;
        }
      }
      throw error;
    };
    Object.defineProperty(wrapped, 'name', { value: original.name });
    owner[variant] = wrapped;
  }
}
