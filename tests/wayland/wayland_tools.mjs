// What the tests of a Wayland session need beside the X tools of ../desktop/harness.mjs: a native
// Wayland window with a known picture, the compositor's pointer, and a look into JPEG pictures.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

import { geometry, until, x } from "../desktop/harness.mjs";

const tools = process.env.VIREO_TEST_TOOLS;
if (!tools)
  throw new Error("VIREO_TEST_TOOLS must name the directory of the test tools");

// Colours of the picture's quadrants (tools/show_picture.cpp), in 8-bit RGB.
export const PICTURE_COLOURS = [
  [230, 26, 26],
  [26, 179, 51],
  [38, 64, 230],
  [242, 217, 26],
];

// Lines a helper prints, as they come.
function lines(child) {
  const seen = [];
  createInterface({ input: child.stdout }).on("line", (line) =>
    seen.push(line),
  );
  return seen;
}

export const onWayland = Boolean(process.env.WAYLAND_DISPLAY);
// The Wayland desktop ("sway", "GNOME"), or null on X11.
export const waylandDesktop = onWayland
  ? (process.env.XDG_CURRENT_DESKTOP ?? "")
  : null;
export const onGnome = waylandDesktop === "GNOME";
export const onKde = waylandDesktop === "KDE";

// GNOME asks once, with a dialog, before the first screenshot an application takes, and keeps the
// answer in the permission store (app id "" for a program outside a sandbox): store it before, as a
// user's earlier answer.
export function storeScreenshotPermission(allowed) {
  x(
    "gdbus",
    "call",
    "--session",
    "--dest",
    "org.freedesktop.impl.portal.PermissionStore",
    "--object-path",
    "/org/freedesktop/impl/portal/PermissionStore",
    "--method",
    "org.freedesktop.impl.portal.PermissionStore.SetPermission",
    "screenshot",
    "true",
    "screenshot",
    "",
    allowed ? "['yes']" : "['no']",
  );
}

// Starts a window with the picture, a native Wayland one on a Wayland desktop; resolves once it
// is on the screen.
export async function showPicture(
  title = "known picture",
  { reversed = false } = {},
) {
  const child = spawn(
    `${tools}/show_picture`,
    reversed ? [title, "reversed"] : [title],
    {
      env: { ...process.env, GDK_BACKEND: onWayland ? "wayland" : "x11" },
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  const seen = lines(child);
  await until("the picture window", () => seen.includes("shown"));
  return { close: () => child.kill() };
}

// The real pointer, moved to points of the screen: the compositor's virtual pointer on Wayland
// (mutter's remote desktop input on GNOME, KWin's fake input on KDE), the X server's on X11.
export async function realPointer() {
  if (!onWayland)
    return {
      async moveTo(px, py) {
        x(
          "xdotool",
          "mousemove",
          String(Math.round(px)),
          String(Math.round(py)),
        );
      },
      async close() {},
    };
  return waylandPointer();
}

// The compositor's pointer, moved to points of the output layout.
async function waylandPointer() {
  if (onKde) return kwinInput();
  const tool = onGnome ? "mutter_pointer" : "wayland_pointer";
  const child = spawn(`${tools}/${tool}`, [], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const seen = lines(child);
  const exited = once(child, "exit");
  await until("the virtual pointer", () => seen.includes("ready"));
  return inputDevice(child, seen, exited, { arrive: true });
}

// A helper that takes input lines and confirms each ("moved", "pressed") once the compositor has it.
// A flick of a hand is more than one motion: with `arrive`, each move ends with a motion a pixel
// before the point asked for. XWayland takes an entry at the very point where the pointer last
// left a window for no news (see view_pointer_crossings.h); a hand's next motion is. With `stir`,
// each move also begins with a one-pixel motion where the pointer rests.
function inputDevice(
  child,
  seen,
  exited,
  { arrive = false, stir = false } = {},
) {
  let resting = null;
  const done = { moved: 0, pressed: 0 };
  const send = async (line, confirmation, what) => {
    done[confirmation] += 1;
    const wanted = done[confirmation];
    child.stdin.write(`${line}\n`);
    await until(
      what,
      () => seen.filter((text) => text === confirmation).length >= wanted,
      undefined,
      10,
    );
  };
  return {
    async moveTo(x, y) {
      if (stir && resting)
        await send(
          `${resting.x + 1} ${resting.y}`,
          "moved",
          "the pointer to stir",
        );
      resting = { x: Math.round(x), y: Math.round(y) };
      if (arrive)
        await send(
          `${resting.x + 1} ${resting.y}`,
          "moved",
          "the pointer to arrive",
        );
      await send(`${resting.x} ${resting.y}`, "moved", "the pointer to move");
    },
    // Evdev key codes, pressed in order and released in reverse (KWin only).
    pressKeys: (codes) =>
      send(`keys ${codes.join(" ")}`, "pressed", "the keys to be pressed"),
    async close() {
      child.stdin.end();
      await exited;
    },
  };
}

// KWin's pointer and keyboard through its fake input interface, which KWin grants to programs
// whose desktop file asks for it. KWin reads a new desktop file a moment after it appears: until
// then it refuses the helper, which says so and ends.
async function kwinInput() {
  const applications = join(process.env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "vireo-test-kwin-input.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test input\nExec=${tools}/kwin_input\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n`,
  );
  let device;
  await until(
    "KWin to grant the test input",
    async () => {
      const child = spawn(`${tools}/kwin_input`, [], {
        stdio: ["pipe", "pipe", "ignore"],
      });
      const seen = lines(child);
      const exited = once(child, "exit");
      // Either it says "ready" or it ends: whichever comes first.
      const granted = await new Promise((resolve) => {
        const ready = () => {
          if (seen.includes("ready")) resolve(true);
          else if (child.exitCode === null) setTimeout(ready, 20);
          else resolve(false);
        };
        ready();
      });
      // KWin gives a window that appears under a resting pointer the pointer only at the next
      // motion over it; until then XWayland keeps the last point it knew and hears of no leave.
      // A hand resting on a button is never quite still: each move begins with a stir.
      if (granted)
        device = inputDevice(child, seen, exited, { arrive: true, stir: true });
      return granted;
    },
    undefined,
    200,
  );
  return device;
}

// Evdev key codes of the keyboard's keys that the tests press.
export const KEY_CODES = { Ctrl: 29, Alt: 56, R: 19 };

// How long a pointer that came onto a window goes unheard before it moves again.
const UNHEARD_MS = 1500;

// Rests the real pointer (`realPointer()`) on a hover action of a window for `ms`, at least the
// action's delay; resolves to the moment the rest was complete. The pointer comes from outside the
// window straight onto the button, as a quick flick of a hand does, and is moved off again unless
// `stay` keeps it there. The page times the rest itself: on a busy machine it may hear the pointer
// arrive late, so the pointer stays until the page has seen a whole rest and the action has fired.
export async function restOn(
  session,
  pointer,
  windowId,
  selector,
  ms,
  { stay = false } = {},
) {
  await pointer.moveTo(2, 2);
  // A button disabled while the last answer finishes hears no pointer entering it.
  await until(`${selector} to be ready`, () =>
    session.run(
      "return document.querySelector(arguments[0])?.disabled === false",
      selector,
    ),
  );
  const { centre, aside } = await session.run(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     const rest = (window.__rest = { entered: null });
     document.querySelector(arguments[0]).addEventListener(
       'pointerenter', () => { rest.entered ??= performance.now(); }, true);
     // A corner of the page where nothing answers a pointer.
     const w = innerWidth, h = innerHeight;
     const aside = [[4, 4], [w - 4, 4], [4, h - 4], [w - 4, h - 4]]
       .map(([x, y]) => ({ x, y }))
       .find(({ x, y }) => !document.elementFromPoint(x, y)?.closest('button, [class*="hover-action"]'));
     return { centre: { x: r.x + r.width / 2, y: r.y + r.height / 2 }, aside };`,
    selector,
  );
  // The compositor places the window itself, and may place it anew when it is shown again, even
  // after it has been read: its place is read, not assumed, and read again while the page has
  // not seen the pointer come. A compositor may also merge the pointer's last two motions into
  // one entry at the point where the pointer left the window, which the app takes for no news
  // (see view_pointer_crossings.h): a hand that is not heard moves again, as a hand does.
  let frame = geometry(windowId);
  let aimedAt;
  const aim = async () => {
    await pointer.moveTo(frame.x + centre.x, frame.y + centre.y);
    aimedAt = performance.now();
  };
  await aim();
  let seen;
  try {
    await until(`the rest on ${selector} to fire`, async () => {
      try {
        // A fired action may relabel its button (start → stop) or take it away.
        seen = await session.run(
          `const rest = window.__rest;
           const button = document.querySelector(arguments[0]);
           return {
             fired: rest.entered !== null && performance.now() - rest.entered >= arguments[1] &&
               !button?.classList.contains('hover-arming'),
             entered: rest.entered !== null,
             hovered: button?.matches(':hover') ?? null,
             classes: button?.className ?? null,
           };`,
          selector,
          ms,
        );
      } catch {
        // A window that hides itself (for a screenshot) may not answer meanwhile.
        return false;
      }
      if (seen.fired) return true;
      if (!seen.entered && performance.now() - aimedAt > UNHEARD_MS) {
        if (seen.hovered && aside) {
          // KWin's XWayland may not report the pointer leaving after an entry of its own (the
          // window restacked while the pointer was away), so the page still takes it for being on
          // the button from before, and a pointer coming back is no entry: a hand moves off
          // within the window and comes back.
          console.log(
            `the page took the pointer for being on ${selector} already: it moves aside within the window and back`,
          );
          await pointer.moveTo(frame.x + aside.x, frame.y + aside.y);
          await until(
            "the page to see the pointer leave the button",
            () =>
              session
                .run(
                  "return !document.querySelector(arguments[0])?.matches(':hover')",
                  selector,
                )
                .catch(() => false),
            UNHEARD_MS,
          ).catch(() => {});
        } else {
          console.log(
            `the page did not hear the pointer come onto ${selector}: it moves again`,
          );
        }
        await aim();
        return false;
      }
      if (!seen.entered) {
        let now;
        try {
          now = geometry(windowId);
        } catch {
          return false;
        }
        if (now.x !== frame.x || now.y !== frame.y) {
          console.log(
            `the window moved from ${JSON.stringify(frame)} to ${JSON.stringify(now)}: the pointer follows`,
          );
          frame = now;
          await aim();
        }
      }
      return false;
    });
  } catch (error) {
    throw new Error(
      `${error.message}: the page saw ${JSON.stringify(seen)}, the window at ${JSON.stringify(frame)}`,
    );
  }
  if (!stay) await pointer.moveTo(2, 2);
  // The rest began when the pointer last came.
  return aimedAt + ms;
}

// The size of the X screen (XWayland's on a Wayland desktop).
export function screenSize() {
  const info = x("xwininfo", "-root");
  return {
    width: Number(info.match(/Width:\s+(\d+)/)[1]),
    height: Number(info.match(/Height:\s+(\d+)/)[1]),
  };
}

// The size a practice window opens at with the appearance page's default style.
export const PRACTICE_SIZE = { width: 350, height: 350 };

// Waits until a practice window has its own size and lies whole on the screen, and (on Wayland)
// the compositor shows it drawn; resolves to its frame. A tiling compositor that stretches it over
// a whole tile, past its largest size, leaves it undrawn and deaf to the pointer.
export async function untilOwnFrame(windowId, size = PRACTICE_SIZE) {
  const screen = screenSize();
  let frame;
  try {
    await until("the window at its own size, whole on the screen", () => {
      frame = geometry(windowId);
      return (
        frame.width === size.width &&
        frame.height === size.height &&
        frame.x >= 0 &&
        frame.y >= 0 &&
        frame.x + frame.width <= screen.width &&
        frame.y + frame.height <= screen.height
      );
    });
  } catch (error) {
    throw new Error(
      `${error.message}: ${JSON.stringify(frame)} on ${screen.width}x${screen.height}`,
    );
  }
  // An undrawn window shows as one flat colour in the compositor's own picture (grim reads it from
  // wlroots compositors; mutter and KWin offer no such picture to a client).
  if (waylandDesktop === "sway")
    await until("the window drawn on the output", () => coloursAt(frame) > 16);
  return frame;
}

// How many colours the compositor's picture of a rectangle of the output holds (grim, read with
// Pillow).
function coloursAt({ x: left, y: top, width, height }) {
  const png = execFileSync("grim", [
    "-g",
    `${left},${top} ${width}x${height}`,
    "-",
  ]);
  const script = `
import io, sys
from PIL import Image
print(len(Image.open(io.BytesIO(sys.stdin.buffer.read())).convert("RGB").getcolors(1 << 24)))
`;
  return Number(
    execFileSync("/usr/bin/python3", ["-c", script], {
      input: png,
      encoding: "utf8",
    }),
  );
}

// Size of a JPEG and how much of it shows each colour of the picture (share of all pixels
// within a small distance), and the share of pure black pixels. Read with Pillow.
export function jpegFacts(bytes) {
  const script = `
import io, json, sys
from PIL import Image
image = Image.open(io.BytesIO(sys.stdin.buffer.read()))
colours = json.loads(sys.argv[1])
pixels = list(image.convert("RGB").getdata())
near = lambda p, c: sum(abs(a - b) for a, b in zip(p, c)) <= 40
print(json.dumps({
  "format": image.format,
  "width": image.width,
  "height": image.height,
  "shares": [sum(1 for p in pixels if near(p, c)) / len(pixels) for c in colours],
  "black": sum(1 for p in pixels if p == (0, 0, 0)) / len(pixels),
}))
`;
  return JSON.parse(
    execFileSync(
      "/usr/bin/python3",
      ["-c", script, JSON.stringify(PICTURE_COLOURS)],
      {
        input: bytes,
        encoding: "utf8",
      },
    ),
  );
}
