// Loopback WebDAV server for the album library's tests.
// Usage: node server.js <user> <password> <quota-bytes>
// Listens on 127.0.0.1 on a free port, makes the album root collection /photos/
// and prints "PORT <n>" once it is ready. Ends when its standard input closes.
//
// Optional, from the environment, for tests of what a client does when the server
// or the network misbehaves:
//   DAV_PORT    listen on this port (a server started again after a kill keeps its address)
//   DAV_STORE   keep /photos/ in this folder on disk, so that it outlives a kill of the
//               server and the test can read what the server holds byte for byte
//   DAV_LOG     append "<METHOD> <decoded path>" for every request as it arrives
//   DAV_AUTH_LOG  append "<user> <status>" for every request that carries a login, as it
//               is answered (a refused login answers 401)
//   DAV_TLS_KEY, DAV_TLS_CERT  answer over https with this key and certificate
//   DAV_FAULTS  a file read at every request; each line is one fault:
//                 status <METHOD> <code> [@text]   answer with that status, do nothing
//                 hang <METHOD> [@text]            never answer
//                 lose <METHOD> [@text]            do the request, then cut the connection
//                                                  instead of answering
//                 delay <METHOD> <ms> [@text]      wait ms, then do the request and answer
//                 die <METHOD> <bytes> [@text]     (PUT, with DAV_STORE) store the first bytes
//                                                  of the body where the request puts it, then
//                                                  end the server at once, as a crash would
//               <METHOD> may be * for every method; @text limits the fault to requests
//               whose decoded path holds the text.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');
const webdav = require('webdav-server').v2;

const [user, password, quota] = process.argv.slice(2);
const env = process.env;
const users = new webdav.SimpleUserManager();
const account = users.addUser(user, password, false);
const privileges = new webdav.SimplePathPrivilegeManager();
privileges.setRights(account, '/', ['all']);

const server = new webdav.WebDAVServer({
  hostname: '127.0.0.1',
  httpAuthentication: new webdav.HTTPBasicAuthentication(users, 'albums'),
  privilegeManager: privileges,
  storageManager: new webdav.PerUserStorageManager(Number(quota)),
});

function decodedPath(url) {
  const p = url.split('?')[0];
  try { return decodeURIComponent(p); } catch (e) { return p; }
}

function readFaults() {
  if (!env.DAV_FAULTS) return [];
  let text = '';
  try { text = fs.readFileSync(env.DAV_FAULTS, 'utf8'); } catch (e) { return []; }
  const faults = [];
  for (const line of text.split('\n')) {
    const words = line.trim().split(/\s+/).filter((w) => w.length > 0);
    if (words.length < 2) continue;
    const filter = words[words.length - 1].startsWith('@') ? words.pop().slice(1) : '';
    faults.push({ kind: words[0], method: words[1].toUpperCase(), arg: words[2], filter });
  }
  return faults;
}

function faultFor(req, where) {
  for (const f of readFaults()) {
    if (f.method !== '*' && f.method !== req.method.toUpperCase()) continue;
    if (f.filter && !where.includes(f.filter)) continue;
    return f;
  }
  return null;
}

// The body of a request read to its end, then the answer.
function answerAfterBody(req, res, code) {
  req.on('data', () => {});
  req.on('end', () => { res.writeHead(code, { 'Content-Length': '0' }); res.end(); });
}

// A PUT whose server dies after part of the body: the part lies where the server was
// storing it, as a crashed server leaves it.
function dieDuringPut(req, where, bytes) {
  const root = '/photos/';
  if (!env.DAV_STORE || !where.startsWith(root)) process.kill(process.pid, 'SIGKILL');
  const target = path.join(env.DAV_STORE, where.slice(root.length));
  const fd = fs.openSync(target, 'w');
  let got = 0;
  const end = () => { fs.fsyncSync(fd); fs.closeSync(fd); process.kill(process.pid, 'SIGKILL'); };
  req.on('data', (chunk) => {
    const part = chunk.subarray(0, Math.max(0, bytes - got));
    fs.writeSync(fd, part);
    got += part.length;
    if (got >= bytes) end();
  });
  req.on('end', end);
}

// The user a request's Basic login names, or null.
function loginOf(req) {
  const m = /^Basic\s+(\S+)/i.exec(req.headers.authorization || '');
  if (!m) return null;
  const text = Buffer.from(m[1], 'base64').toString('utf8');
  const colon = text.indexOf(':');
  return colon < 0 ? text : text.slice(0, colon);
}

function handle(req, res) {
  const where = decodedPath(req.url);
  if (env.DAV_LOG) fs.appendFileSync(env.DAV_LOG, req.method + ' ' + where + '\n');
  const login = env.DAV_AUTH_LOG ? loginOf(req) : null;
  if (login !== null) {
    // noted before the answer leaves, so a client that has its answer finds the line
    const writeHead = res.writeHead;
    res.writeHead = function (code, ...rest) {
      res.writeHead = writeHead;
      fs.appendFileSync(env.DAV_AUTH_LOG, login + ' ' + code + '\n');
      return writeHead.call(this, code, ...rest);
    };
  }
  const fault = faultFor(req, where);
  if (fault) {
    switch (fault.kind) {
      case 'status': answerAfterBody(req, res, Number(fault.arg)); return;
      case 'hang': req.on('data', () => {}); return;
      case 'die': dieDuringPut(req, where, Number(fault.arg)); return;
      case 'delay': setTimeout(() => server.executeRequest(req, res), Number(fault.arg)); return;
      case 'lose': {
        // the work is done, the answer never leaves
        res.writeHead = () => res;
        res.write = () => true;
        res.end = () => { req.socket.destroy(); return res; };
        break;
      }
      default: break;
    }
  }
  server.executeRequest(req, res);
}

function listen() {
  const http_ = env.DAV_TLS_KEY
    ? https.createServer({ key: fs.readFileSync(env.DAV_TLS_KEY), cert: fs.readFileSync(env.DAV_TLS_CERT) }, handle)
    : http.createServer(handle);
  http_.listen(Number(env.DAV_PORT || 0), '127.0.0.1', () => {
    console.log('PORT ' + http_.address().port);
  });
}

if (env.DAV_STORE) {
  fs.mkdirSync(env.DAV_STORE, { recursive: true });
  server.setFileSystem('/photos', new webdav.PhysicalFileSystem(env.DAV_STORE), (ok) => {
    if (!ok) { console.error('cannot mount the store'); process.exit(1); }
    listen();
  });
} else {
  server.rootFileSystem().addSubTree(server.createExternalContext(),
    { photos: webdav.ResourceType.Directory }, (err) => {
      if (err) { console.error('cannot make /photos:', err); process.exit(1); }
      listen();
    });
}

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
