// The recent-calls page: the list from /api/calls, live calls and status from /api/events.
// Every text from the server goes into the page through textContent, never as markup.
'use strict';

const HOW = {
  phonebook: 'phonebook', area_code: 'area code', reverse_lookup: 'reverse lookup',
  caller_id: 'caller ID', withheld: 'withheld',
};
const PAGE = 50;
let next = null;
let nextId = null;
let search = '';
let generation = 0;

const $ = (id) => document.getElementById(id);

function timeText(ms) {
  const d = new Date(ms);
  const today = new Date();
  const sameDay = d.toDateString() === today.toDateString();
  return sameDay ? d.toLocaleTimeString() : d.toLocaleString();
}

function keyOf(call) { return call.ms + '|' + call.number; }

// As the server searches: the text in any case, or, for a search written like a phone
// number, its digits among the digits of the numbers.
const fold = (t) => (t || '').normalize('NFKC').toLowerCase();
const digitsOf = (t) => (t || '').replace(/[^0-9]/g, '');

function matches(call) {
  if (!search) return true;
  const s = fold(search);
  if ([call.name, call.caller_id_name, call.first_name, call.number, call.display_number]
    .some((t) => fold(t).includes(s))) return true;
  const d = /^[0-9\s\-.()+/]*$/.test(search) ? digitsOf(search) : '';
  return d !== '' && [call.number, call.display_number].some((t) => digitsOf(t).includes(d));
}

function cell(cls, text) {
  const td = document.createElement('td');
  td.className = cls;
  td.textContent = text;
  return td;
}

function row(call) {
  const tr = document.createElement('tr');
  tr.dataset.key = keyOf(call);
  tr.append(cell('time', timeText(call.ms)), cell('name', call.name),
    cell('number', call.display_number || call.number), cell('how', HOW[call.named_by] || call.named_by),
    cell('line', call.line || ''));
  tr.title = call.caller_id_name ? 'Caller ID: ' + call.caller_id_name : '';
  return tr;
}

function showEmpty() { $('empty').hidden = $('rows').children.length > 0; }

async function load(more) {
  const mine = ++generation;
  const params = new URLSearchParams({ limit: String(PAGE) });
  if (more && next !== null) {
    // The page goes on right after the last call shown, even among calls of one millisecond.
    params.set('before', String(next));
    if (nextId !== null) params.set('before_id', String(nextId));
  }
  if (search) params.set('search', search);
  const answer = await fetch('/api/calls?' + params.toString(), { cache: 'no-store' });
  if (!answer.ok || mine !== generation) return null;
  const page = await answer.json();
  if (mine !== generation) return null;
  if (!more) $('rows').replaceChildren();
  for (const call of page.calls) $('rows').append(row(call));
  next = page.next;
  nextId = page.nextId === undefined ? null : page.nextId;
  $('more').hidden = next === null;
  showEmpty();
  return page;
}

function rowOf(call) {
  return $('rows').querySelector('tr[data-key="' + CSS.escape(keyOf(call)) + '"]');
}

function addLive(call) {
  if (!matches(call)) return;
  // A call the page has already (sent again after a reconnect) keeps its place.
  const old = rowOf(call);
  if (old) {
    old.replaceWith(row(call));
    return;
  }
  const tr = row(call);
  tr.classList.add('new');
  $('rows').prepend(tr);
  showEmpty();
  // Screen readers hear each new call once.
  $('announce').textContent = 'New call: ' + (call.name || 'unknown caller') + ', ' +
    (call.display_number || call.number || 'no number');
}

function updateLive(call) {
  const old = rowOf(call);
  if (old) old.replaceWith(row(call));
  else addLive(call);
}

function duration(seconds) {
  const d = Math.floor(seconds / 86400), h = Math.floor(seconds / 3600) % 24,
    m = Math.floor(seconds / 60) % 60;
  return (d ? d + 'd ' : '') + (d || h ? h + 'h ' : '') + m + 'm';
}

function showStatus(s) {
  const link = $('link');
  const state = s.link.state || 'unknown';
  let text = 'Caller-ID link: ' + state;
  if (!s.link.open && s.link.reason) text += ' (' + s.link.reason + ')';
  if (s.link.sinceMs) text += ' since ' + timeText(s.link.sinceMs);
  link.textContent = text;
  link.className = 'item ' + (s.link.open ? 'open' : 'down');
  // With further sources, each one after the first: its line, what it listens to, its state.
  $('sources').replaceChildren(...(s.sources || []).slice(1).map((src) => {
    const item = document.createElement('span');
    item.className = 'item ' + (src.open ? 'open' : 'down');
    item.textContent = (src.line || src.name) + ': ' + src.state +
      (!src.open && src.reason ? ' (' + src.reason + ')' : '');
    return item;
  }));
  $('xap').textContent = 'xAP ' + s.xap.transport + ' port ' + s.xap.port;
  $('clients').textContent = 'Display clients: ' + s.displayClients;
  $('mqtt').textContent = s.mqtt ? 'MQTT: ' + s.mqtt : '';
  $('ncid').textContent = s.ncid ? 'NCID: ' + s.ncid : '';
  $('version').textContent = 'xapvynCID ' + s.version + ', up ' + duration(s.uptimeSeconds);
}

// since: the time of the newest call the page has. The server sends the calls from then on
// before "live", and after a reconnect those from the last call event on (the browser names
// it in Last-Event-ID), so no call rung while the stream was away is missed.
function listen(since) {
  const events = new EventSource('/api/events' + (since === null ? '' : '?since=' + since));
  events.addEventListener('open', () => {
    $('live').textContent = 'catching up…';
    $('live').className = 'item';
  });
  events.addEventListener('live', () => {
    $('live').textContent = 'live';
    $('live').className = 'item';
  });
  events.addEventListener('error', () => {
    $('live').textContent = 'not connected, retrying…';
    $('live').className = 'item lost';
    // A refused stream (the server is at its limit) is not retried by the browser itself.
    if (events.readyState === EventSource.CLOSED) setTimeout(listen, 30000);
  });
  events.addEventListener('status', (e) => showStatus(JSON.parse(e.data)));
  events.addEventListener('call', (e) => addLive(JSON.parse(e.data)));
  events.addEventListener('update', (e) => updateLive(JSON.parse(e.data)));
}

document.addEventListener('DOMContentLoaded', () => {
  let timer = null;
  $('search').addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      search = $('search').value.trim();
      next = null;
      load(false);
    }, 200);
  });
  $('more').addEventListener('click', () => load(true));
  load(false).then((page) => {
    if (!page) listen(null);
    else listen(page.calls.length > 0 ? page.calls[0].ms : 0);
  }, () => listen(null));
});
