// The control server's page: every unit the server hears, its eight channels, live from the
// event stream. No library and nothing fetched from elsewhere: racks are often offline.
"use strict";

(() => {
  const CHANNELS = 8;
  const TOKEN_KEY = "quarventa.token";
  // New units and the seconds since each was heard come from the list; the rest from events.
  const LIST_PERIOD_MS = 3000;
  // The server comments on an idle stream every 15 s: longer than this without a byte, it is gone.
  const QUIET_LIMIT_MS = 35000;
  const LONGEST_RETRY_MS = 8000;

  const units = new Map(); // address -> unit
  let nextUnitKey = 1;
  let lastEventId = null;
  let retryMs = 1000;
  let stream = null; // { controller, resubscribe }
  let tokenAsked = null;
  let reachable = true;
  // Jobs whose end has been reported: an answer that comes after its last report starts none.
  const endedJobs = new Set();

  const $ = (id) => document.getElementById(id);

  class ApiError extends Error {
    constructor(status, code, message) {
      super(message);
      this.status = status;
      this.code = code;
    }
  }

  // ---- The token: asked once when the server wants one, kept for this tab only.

  function storedToken() {
    return sessionStorage.getItem(TOKEN_KEY);
  }

  function askToken() {
    if (tokenAsked) return tokenAsked;
    const wrong = storedToken() !== null;
    sessionStorage.removeItem(TOKEN_KEY);
    const dialog = $("token-dialog");
    const input = $("token-input");
    $("token-hint").textContent = wrong
      ? "The server did not take that token. Give the token from the server's token file."
      : "Give the token from the server's token file. It is kept for this tab only.";
    input.value = "";
    tokenAsked = new Promise((resolve) => {
      const taken = () => {
        const token = input.value.trim();
        if (!token) {
          dialog.showModal();
          return;
        }
        dialog.removeEventListener("close", taken);
        sessionStorage.setItem(TOKEN_KEY, token);
        input.value = "";
        tokenAsked = null;
        resolve();
      };
      dialog.addEventListener("close", taken);
    });
    dialog.showModal();
    input.focus();
    return tokenAsked;
  }

  function headers(extra) {
    const all = Object.assign({}, extra);
    const token = storedToken();
    if (token) all.Authorization = "Bearer " + token;
    return all;
  }

  // ---- Requests: JSON both ways, errors as the server words them.

  async function api(method, path, body) {
    for (;;) {
      let response;
      try {
        response = await fetch(path, {
          method,
          headers: headers(body === undefined ? {} : { "Content-Type": "application/json" }),
          body: body === undefined ? undefined : JSON.stringify(body),
          cache: "no-store",
        });
      } catch (error) {
        setReachable(false);
        throw new ApiError(0, "unreachable", "The server cannot be reached.");
      }
      setReachable(true);
      if (response.status === 401) {
        await askToken();
        continue;
      }
      const text = await response.text();
      let data = null;
      try {
        data = text ? JSON.parse(text) : null;
      } catch (error) {
        data = null;
      }
      if (!response.ok) {
        const problem = data && data.error ? data.error : {};
        throw new ApiError(response.status, problem.code || "",
                           problem.message || "The server answered " + response.status + ".");
      }
      return { status: response.status, data };
    }
  }

  function unitPath(unit) {
    return "/api/v1/units/" + encodeURIComponent(unit.address);
  }

  // ---- The banner.

  function setReachable(now) {
    if (reachable === now) return;
    reachable = now;
    $("banner").hidden = now;
    if (now) $("banner-text").textContent = "The server cannot be reached.";
  }

  function showProblem(text) {
    $("banner-text").textContent = text;
    reachable = false;
    $("banner").hidden = false;
  }

  // ---- Units and their cards.

  function addressOrder(address) {
    return address.split(".").reduce((sum, part) => sum * 256 + Number(part), 0);
  }

  function makeUnit(address) {
    const key = "u" + nextUnitKey++;
    const section = $("unit-template").content.firstElementChild.cloneNode(true);
    const unit = {
      address,
      key,
      info: { name: "", mac: "", version: "", stale: false, secondsSinceHeard: 0 },
      channels: null, // [{ on, delay, powerUp }] once read
      names: null,
      lost: false,
      silent: false,
      busy: new Set(),
      job: null, // { id, words } while one runs
      view: {
        section,
        name: section.querySelector(".unit-name"),
        state: section.querySelector(".unit-state"),
        where: section.querySelector(".unit-where"),
        list: section.querySelector(".channels"),
        buttons: [],
        sequenceOn: section.querySelector(".sequence-on"),
        sequenceOff: section.querySelector(".sequence-off"),
        stopJob: section.querySelector(".stop-job"),
        edit: section.querySelector(".edit"),
        editor: section.querySelector(".editor"),
        rows: section.querySelector(".editor-rows"),
        message: section.querySelector(".unit-message"),
      },
    };
    const view = unit.view;
    view.name.id = key + "-name";
    section.setAttribute("aria-labelledby", view.name.id);
    view.list.setAttribute("aria-label", "Channels");
    // The same words on every card: each action also says which unit it is for.
    for (const button of [view.sequenceOn, view.sequenceOff, view.stopJob, view.edit]) {
      button.setAttribute("aria-describedby", view.name.id);
    }
    for (let n = 1; n <= CHANNELS; ++n) {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.className = "channel";
      button.dataset.channel = String(n);
      const number = document.createElement("span");
      number.className = "channel-number";
      number.textContent = "Channel " + n;
      const name = document.createElement("span");
      name.className = "channel-name";
      const state = document.createElement("span");
      state.className = "channel-state";
      // Said by aria-pressed; shown for the eye.
      state.setAttribute("aria-hidden", "true");
      button.append(number, " ", name, " ", state);
      button.addEventListener("click", () => toggleChannel(unit, n));
      item.append(button);
      view.list.append(item);
      view.buttons.push({ button, name, state });
    }
    view.sequenceOn.addEventListener("click", () => sequence(unit, "on", view.sequenceOn));
    view.sequenceOff.addEventListener("click", () => sequence(unit, "off", view.sequenceOff));
    view.stopJob.addEventListener("click", () => stopJob(unit));
    view.edit.addEventListener("click", () => (view.editor.hidden ? openEditor(unit) : closeEditor(unit)));
    view.editor.addEventListener("submit", (event) => {
      event.preventDefault();
      saveEditor(unit);
    });
    view.editor.querySelector(".cancel").addEventListener("click", () => closeEditor(unit));
    buildEditorRows(unit);

    units.set(address, unit);
    placeCard(unit);
    return unit;
  }

  function placeCard(unit) {
    const main = $("units");
    const after = [...units.values()]
      .filter((other) => other !== unit && other.view.section.isConnected &&
                         addressOrder(other.address) > addressOrder(unit.address))
      .sort((a, b) => addressOrder(a.address) - addressOrder(b.address))[0];
    main.insertBefore(unit.view.section, after ? after.view.section : null);
  }

  function channelName(unit, n) {
    return unit.names ? unit.names[n - 1] : "CH" + n;
  }

  function stateOf(unit) {
    if (unit.lost) return { cls: "is-lost", text: "Lost" };
    if (unit.silent) return { cls: "is-silent", text: "Not answering" };
    if (unit.info.stale) {
      return { cls: "is-stale", text: "Stale, last heard " + Math.round(unit.info.secondsSinceHeard) + " s ago" };
    }
    return { cls: "is-live", text: "Live" };
  }

  function render(unit) {
    const view = unit.view;
    const state = stateOf(unit);
    view.section.classList.remove("is-lost", "is-silent", "is-stale", "is-live");
    view.section.classList.add(state.cls);
    view.name.textContent = unit.info.name || unit.address;
    view.state.textContent = state.text;
    const where = [unit.address];
    if (unit.info.mac) where.push(unit.info.mac);
    if (unit.info.version) where.push(unit.info.version);
    view.where.textContent = where.join(" · ");
    view.buttons.forEach(({ button, name, state: shown }, index) => {
      const n = index + 1;
      const channel = unit.channels ? unit.channels[index] : null;
      name.textContent = channelName(unit, n);
      if (channel) {
        button.setAttribute("aria-pressed", String(channel.on));
        shown.textContent = channel.on ? "On" : "Off";
      } else {
        button.setAttribute("aria-pressed", "false");
        shown.textContent = "Unknown";
      }
      const busy = unit.busy.has(n);
      button.setAttribute("aria-busy", String(busy));
      button.disabled = unit.lost || !channel;
    });
    const idle = !unit.lost && unit.channels !== null;
    view.sequenceOn.disabled = !idle || unit.job !== null;
    view.sequenceOff.disabled = !idle || unit.job !== null;
    view.stopJob.hidden = unit.job === null;
    view.edit.disabled = !idle;
    if (unit.lost && !view.editor.hidden) closeEditor(unit);
  }

  function say(unit, text, isError) {
    unit.view.message.textContent = text;
    unit.view.message.classList.toggle("is-error", Boolean(isError));
  }

  function renderSummary() {
    const all = [...units.values()];
    $("no-units").hidden = all.length > 0;
    if (all.length === 0) {
      $("summary").textContent = "No unit heard yet";
      return;
    }
    const lost = all.filter((u) => u.lost).length;
    const stale = all.filter((u) => !u.lost && (u.info.stale || u.silent)).length;
    const parts = [all.length + (all.length === 1 ? " unit" : " units")];
    if (stale) parts.push(stale + " stale or silent");
    if (lost) parts.push(lost + " lost");
    $("summary").textContent = parts.join(" · ");
  }

  function applyStatus(unit, status) {
    if (!status || !Array.isArray(status.channels)) return;
    unit.channels = status.channels.map((c) => ({ on: Boolean(c.on), delay: c.delay, powerUp: Boolean(c.powerUp) }));
    // A unit's status read whole carries the names too.
    if (status.channels.every((c) => typeof c.name === "string")) {
      unit.names = status.channels.map((c) => c.name);
    }
    unit.silent = false;
  }

  function applyInfo(unit, info) {
    if (!info) return;
    for (const field of ["name", "mac", "version"]) {
      if (typeof info[field] === "string") unit.info[field] = info[field];
    }
    if (typeof info.stale === "boolean") unit.info.stale = info.stale;
    if (typeof info.secondsSinceHeard === "number") unit.info.secondsSinceHeard = info.secondsSinceHeard;
  }

  async function readUnit(unit) {
    try {
      const { data } = await api("GET", unitPath(unit));
      applyStatus(unit, data);
      if (!unit.busy.size) say(unit, "");
    } catch (error) {
      if (error.status === 504) unit.silent = true;
      if (error.status === 404) unit.lost = true;
      say(unit, error.message, true);
    }
    render(unit);
    renderSummary();
  }

  // The list: new units, units gone, the seconds since each was heard.
  async function refreshList(readNew = true) {
    let data;
    try {
      ({ data } = await api("GET", "/api/v1/units"));
    } catch (error) {
      if (error.status !== 0) showProblem(error.message);
      return;
    }
    const heard = new Set();
    const fresh = [];
    let resubscribe = false;
    for (const info of data.units || []) {
      heard.add(info.address);
      let unit = units.get(info.address);
      if (!unit) {
        unit = makeUnit(info.address);
        fresh.push(unit);
        resubscribe = true;
      } else if (unit.lost) {
        unit.lost = false;
        fresh.push(unit);
        resubscribe = true;
      }
      applyInfo(unit, info);
      render(unit);
    }
    for (const unit of units.values()) {
      if (!heard.has(unit.address) && !unit.lost) {
        unit.lost = true;
        resubscribe = true;
        render(unit);
      }
    }
    renderSummary();
    if (resubscribe) resubscribeStream();
    if (readNew) await Promise.all(fresh.map(readUnit));
  }

  async function readAll() {
    await Promise.all([...units.values()].filter((u) => !u.lost).map(readUnit));
  }

  async function refreshAll() {
    await refreshList(false);
    await readAll();
  }

  // ---- Actions.

  async function toggleChannel(unit, n) {
    const channel = unit.channels && unit.channels[n - 1];
    if (!channel || unit.busy.has(n)) return;
    const on = !channel.on;
    const name = channelName(unit, n);
    unit.busy.add(n);
    render(unit);
    say(unit, "Switching " + name + " " + (on ? "on" : "off") + "…");
    try {
      const { data } = await api("PUT", unitPath(unit) + "/channels/" + n, { on });
      applyStatus(unit, data);
      const now = unit.channels ? unit.channels[n - 1].on : on;
      say(unit, name + " is " + (now ? "on" : "off") + ".");
    } catch (error) {
      if (error.status === 504) unit.silent = true;
      say(unit, name + " not switched: " + error.message, true);
    } finally {
      unit.busy.delete(n);
      render(unit);
      renderSummary();
    }
  }

  function confirmAction(title, text, yes) {
    const dialog = $("confirm-dialog");
    $("confirm-title").textContent = title;
    $("confirm-text").textContent = text;
    $("confirm-yes").textContent = yes;
    dialog.returnValue = "";
    return new Promise((resolve) => {
      dialog.addEventListener("close", () => resolve(dialog.returnValue === "yes"), { once: true });
      dialog.showModal();
      $("confirm-no").focus();
    });
  }

  async function sequence(unit, direction, opener) {
    const name = unit.info.name || unit.address;
    const text = direction === "on"
      ? "Switch every channel of " + name + " on, one after another, each after its delay?"
      : "Switch every channel of " + name + " off, one after another, each after its delay?";
    const yes = await confirmAction("Sequence " + direction, text, "Sequence " + direction);
    opener.focus();
    if (!yes) return;
    say(unit, "Starting the sequence " + direction + "…");
    try {
      const { data } = await api("POST", unitPath(unit) + "/sequence", { direction });
      if (data && typeof data.id === "number" && data.state === "running" && !endedJobs.has(data.id)) {
        unit.job = { id: data.id, words: "Sequence " + direction };
        say(unit, unit.job.words + " running.");
      } else if (data && typeof data.state === "string") {
        say(unit, "Sequence " + direction + " " + data.state + ".");
      }
    } catch (error) {
      say(unit, "Sequence not started: " + error.message, true);
    }
    render(unit);
  }

  async function stopJob(unit) {
    const job = unit.job;
    if (!job) return;
    unit.view.stopJob.disabled = true;
    say(unit, "Stopping " + job.words.toLowerCase() + " between two steps…");
    try {
      const { data } = await api("DELETE", "/api/v1/jobs/" + encodeURIComponent(job.id));
      showJobEnd(unit, job, data);
    } catch (error) {
      // 409: it ended meanwhile, as its last report says.
      if (error.status === 409 || error.status === 404) unit.job = null;
      say(unit, job.words + " not stopped: " + error.message, true);
    } finally {
      unit.view.stopJob.disabled = false;
      render(unit);
      if (!unit.job) unit.view.sequenceOn.focus();
    }
  }

  function showJobEnd(unit, job, report) {
    unit.job = null;
    endedJobs.add(job.id);
    const state = report && report.state;
    if (state === "completed") {
      say(unit, job.words + " done.");
    } else if (state === "stopped") {
      const after = typeof report.stoppedAfter === "number" && report.stoppedAfter > 0
        ? " after channel " + report.stoppedAfter : " before its first step";
      say(unit, job.words + " stopped" + after + ".");
    } else if (state === "failed") {
      say(unit, job.words + " failed: " + (report.failure || "the unit did not follow"), true);
    } else {
      say(unit, job.words + " ended.");
    }
  }

  function buildEditorRows(unit) {
    const rows = unit.view.rows;
    for (let n = 1; n <= CHANNELS; ++n) {
      const row = document.createElement("div");
      row.className = "editor-row";
      const nameId = unit.key + "-name-" + n;
      const delayId = unit.key + "-delay-" + n;
      row.innerHTML =
        '<div><label></label><input type="text" maxlength="16" autocomplete="off" class="name-input"></div>' +
        '<div><label></label><input type="number" min="0" max="300" step="1" inputmode="numeric" required class="delay-input"></div>';
      const [nameLabel, delayLabel] = row.querySelectorAll("label");
      const [nameInput, delayInput] = row.querySelectorAll("input");
      nameLabel.textContent = "Channel " + n + " name";
      nameLabel.htmlFor = nameId;
      nameInput.id = nameId;
      delayLabel.textContent = "Delay (s)";
      delayLabel.htmlFor = delayId;
      delayInput.id = delayId;
      delayInput.setAttribute("aria-label", "Channel " + n + " delay in seconds");
      rows.append(row);
    }
  }

  function editorInputs(unit) {
    return {
      names: [...unit.view.rows.querySelectorAll(".name-input")],
      delays: [...unit.view.rows.querySelectorAll(".delay-input")],
    };
  }

  function openEditor(unit) {
    if (!unit.channels) return;
    const { names, delays } = editorInputs(unit);
    names.forEach((input, i) => (input.value = channelName(unit, i + 1)));
    delays.forEach((input, i) => (input.value = String(unit.channels[i].delay)));
    unit.view.editor.hidden = false;
    unit.view.edit.setAttribute("aria-expanded", "true");
    names[0].focus();
  }

  function closeEditor(unit) {
    unit.view.editor.hidden = true;
    unit.view.edit.setAttribute("aria-expanded", "false");
  }

  async function saveEditor(unit) {
    const form = unit.view.editor;
    if (!form.reportValidity()) return;
    const { names, delays } = editorInputs(unit);
    const newNames = names.map((input) => input.value);
    const newDelays = delays.map((input) => Number(input.value));
    const namesChanged = newNames.some((name, i) => name !== channelName(unit, i + 1));
    const delaysChanged = newDelays.some((delay, i) => delay !== unit.channels[i].delay);
    const save = form.querySelector(".save");
    save.disabled = true;
    say(unit, "Saving…");
    try {
      if (namesChanged) {
        const { data } = await api("PUT", unitPath(unit) + "/names", { names: newNames });
        if (data && Array.isArray(data.names)) unit.names = data.names;
      }
      if (delaysChanged) {
        const { data } = await api("PUT", unitPath(unit) + "/delays", { delays: newDelays });
        applyStatus(unit, data);
      }
      closeEditor(unit);
      unit.view.edit.focus();
      say(unit, namesChanged || delaysChanged ? "Saved: the unit reports the new settings." : "Nothing changed.");
    } catch (error) {
      say(unit, "Not saved: " + error.message, true);
    } finally {
      save.disabled = false;
      render(unit);
    }
  }

  // ---- The event stream, read with fetch so that the token goes with it.

  const handlers = {
    unitHeard(data) {
      const unit = units.get(data.address);
      if (!unit) {
        refreshList();
        return;
      }
      const wasLost = unit.lost;
      unit.lost = false;
      applyInfo(unit, data.unit);
      unit.info.stale = false;
      unit.info.secondsSinceHeard = 0;
      render(unit);
      if (wasLost) {
        resubscribeStream();
        readUnit(unit);
      }
    },
    unitStale(data) {
      const unit = units.get(data.address);
      if (!unit) return;
      unit.info.stale = true;
      render(unit);
    },
    unitLost(data) {
      const unit = units.get(data.address);
      if (!unit) return;
      unit.lost = true;
      render(unit);
    },
    unitMoved(data) {
      const unit = units.get(data.previous);
      if (!unit || units.has(data.address)) {
        refreshList();
        return;
      }
      units.delete(data.previous);
      unit.address = data.address;
      units.set(data.address, unit);
      applyInfo(unit, data.unit);
      placeCard(unit);
      render(unit);
      resubscribeStream();
    },
    statusChanged(data) {
      const unit = units.get(data.address);
      if (!unit || !data.status) return;
      // Names are not in an event's status: the ones shown stay.
      applyStatus(unit, data.status);
      render(unit);
    },
    namesChanged(data) {
      const unit = units.get(data.address);
      if (!unit || !Array.isArray(data.names)) return;
      unit.names = data.names;
      render(unit);
    },
    unitSilent(data) {
      const unit = units.get(data.address);
      if (!unit) return;
      unit.silent = true;
      render(unit);
    },
    unitAnswering(data) {
      const unit = units.get(data.address);
      if (!unit) return;
      unit.silent = false;
      render(unit);
    },
    jobProgress(data) {
      const unit = units.get(data.address);
      const report = data.job;
      if (!unit || !report) return;
      if (!unit.job || unit.job.id !== report.id) {
        // Started elsewhere (another page, a script): followed all the same.
        if (endedJobs.has(report.id)) return;
        unit.job = { id: report.id, words: "A job" };
      }
      if (Array.isArray(report.channels) && unit.channels) {
        report.channels.forEach((on, i) => {
          if (unit.channels[i]) unit.channels[i].on = Boolean(on);
        });
      }
      if (report.state === "running") {
        const step = report.step;
        say(unit, step && typeof step.channel === "number"
          ? unit.job.words + ": " + channelName(unit, step.channel) + " " +
            (step.skipped ? "already " : "") + (step.on ? "on" : "off") + "."
          : unit.job.words + " running.");
      } else {
        showJobEnd(unit, unit.job, report);
      }
      render(unit);
    },
  };
  // Each of these carries the whole status as well.
  handlers.channelsChanged = handlers.statusChanged;
  handlers.delaysChanged = handlers.statusChanged;
  handlers.powerUpChanged = handlers.statusChanged;

  function dispatch(type, text) {
    let data = null;
    try {
      data = text ? JSON.parse(text) : {};
    } catch (error) {
      return;
    }
    if (type === "reset") {
      // Too much was missed to replay: everything is read afresh.
      if (data && typeof data.lastSequence === "number") lastEventId = String(data.lastSequence);
      refreshAll();
    } else if (handlers[type]) {
      handlers[type](data);
    }
    renderSummary();
  }

  // Server-Sent Events, line by line: id:, event:, data:, retry:, and comments.
  function makeParser() {
    let type = "";
    let data = [];
    return (line) => {
      if (line === "") {
        if (data.length || type) dispatch(type || "message", data.join("\n"));
        type = "";
        data = [];
        return;
      }
      if (line.startsWith(":")) return;
      const colon = line.indexOf(":");
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? "" : line.slice(colon + 1);
      if (value.startsWith(" ")) value = value.slice(1);
      if (field === "id" && !value.includes("\0")) lastEventId = value;
      else if (field === "event") type = value;
      else if (field === "data") data.push(value);
      else if (field === "retry" && /^\d+$/.test(value)) retryMs = Number(value);
    };
  }

  async function readStream(body, controller) {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    const parse = makeParser();
    let buffer = "";
    let heardAt = Date.now();
    const watchdog = setInterval(() => {
      if (Date.now() - heardAt > QUIET_LIMIT_MS) controller.abort();
    }, 1000);
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        heardAt = Date.now();
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.search(/\r\n|\n|\r(?=[^\n])/)) >= 0) {
          const line = buffer.slice(0, end);
          buffer = buffer.slice(end + (buffer.startsWith("\r\n", end) ? 2 : 1));
          parse(line);
        }
      }
    } finally {
      clearInterval(watchdog);
      reader.cancel().catch(() => {});
    }
  }

  function streamQuery() {
    const watched = [...units.values()].filter((u) => !u.lost).map((u) => encodeURIComponent(u.address));
    return watched.length ? "?unit=" + watched.join(",") : "";
  }

  // Reopened with the units now known, so the server watches them; Last-Event-ID loses nothing.
  function resubscribeStream() {
    if (!stream) return;
    stream.resubscribe = true;
    stream.controller.abort();
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function runStream() {
    let failures = 0;
    let connected = false;
    for (;;) {
      const current = { controller: new AbortController(), resubscribe: false };
      stream = current;
      let problem = "The server cannot be reached.";
      try {
        const sent = headers({ Accept: "text/event-stream" });
        if (lastEventId !== null) sent["Last-Event-ID"] = lastEventId;
        const response = await fetch("/api/v1/events" + streamQuery(), {
          headers: sent,
          cache: "no-store",
          signal: current.controller.signal,
        });
        if (response.status === 401) {
          await askToken();
          continue;
        }
        if (response.status === 404) {
          // A unit it was to watch has gone: the list says which.
          await refreshList();
          continue;
        }
        if (!response.ok || !response.body) {
          let message = "";
          try {
            message = (JSON.parse(await response.text()).error || {}).message || "";
          } catch (error) {
            message = "";
          }
          problem = "The server refused the event stream" + (message ? ": " + message : ".");
          throw new Error(problem);
        }
        setReachable(true);
        // Read once the stream is open, so that no change falls between the two.
        if (!connected) readAll();
        // A unit heard meanwhile; what changed at the known ones comes replayed, or as a reset.
        else if (failures > 0) refreshList();
        connected = true;
        failures = 0;
        await readStream(response.body, current.controller);
      } catch (error) {
        // An abort to resubscribe, a server gone, a network down: all end here.
      }
      if (current.resubscribe) continue;
      ++failures;
      showProblem(problem);
      await sleep(Math.min(retryMs * failures, LONGEST_RETRY_MS));
    }
  }

  async function start() {
    renderSummary();
    await refreshList(false);
    runStream();
    setInterval(() => {
      if (reachable) refreshList();
    }, LIST_PERIOD_MS);
    $("token-dialog").addEventListener("cancel", (event) => event.preventDefault());
  }

  document.addEventListener("DOMContentLoaded", start);
})();
