#!/usr/bin/env node
/* global process, document, window, getComputedStyle, Image, Event, requestAnimationFrame */
// Browser test of the mascot and the tab's attention: every pose draws inside its frame, the
// shadow follows the size rule, the named animations run, end, and pause while the page is hidden; a
// marked chat makes the title alternate and the tab icon carry the red dot, and focus restores
// both. With QUARN_SHOTS set it saves the page in both themes and the badged icon.

import { join } from "node:path";
import { SHOTS, THEMES, check, runPageTest } from "./browser-test.mjs";

const POSES = 25;

async function run(url, browser, theme) {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1100, height: 900 }, reducedMotion: "no-preference" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  await page.addInitScript(() => {
    window.__started = new Set();
    document.addEventListener("animationstart", (e) => window.__started.add(e.animationName), true);
  });
  await page.goto(`${url}?theme=${theme}`);
  await page.waitForSelector("[data-testid=poses] svg");
  const t = (what) => `${theme}: ${what}`;

  const poses = await page.$$eval("[data-testid=poses] svg", (svgs) =>
    svgs.map((svg) => {
      const box = svg.getBBox();
      const vb = svg.viewBox.baseVal;
      return {
        pose: svg.dataset.pose,
        inside: box.x >= vb.x && box.y >= vb.y && box.x + box.width <= vb.x + vb.width && box.y + box.height <= vb.y + vb.height,
        box: [box.x, box.y, box.width, box.height].map(Math.round).join(","),
      };
    }),
  );
  check(t("every pose draws once"), new Set(poses.map((p) => p.pose)).size === POSES, poses.map((p) => p.pose).join());
  const outside = poses.filter((p) => !p.inside);
  check(t("every pose stays inside its frame"), outside.length === 0, JSON.stringify(outside));

  const states = await page.$$eval("[data-testid=states] svg", (svgs) => svgs.map((s) => `${s.dataset.state}:${s.dataset.pose}:${s.getAttribute("aria-label")}`));
  check(
    t("poses follow the state"),
    states.join() === "idle:hello2:idle,wave:wave:wave,thinking:hello2:thinking,working:hello2:working,done:hello2:done,error:hello2:error,sleep:sleep:sleep",
    states.join(),
  );
  const shadows = await page.$$eval("[data-testid=sizes] svg", (svgs) => svgs.map((s) => s.querySelector("[data-part=shadow]") !== null));
  check(t("a shadow from 64 px, unless told otherwise"), shadows.join() === "false,false,true,true,false", shadows.join());

  // Runs listed now, or already started and ended (a slow machine may reach this after the short ones).
  const ALL = "quarn-blink,quarn-bounce,quarn-breathe,quarn-float,quarn-look,quarn-shadow";
  const names = await page.evaluate(() =>
    // Only CSS animations: a transition running at that moment (a theme or hover change) has no name.
    [...new Set([...document.getAnimations().map((a) => a.animationName).filter(Boolean), ...window.__started])].sort().join(),
  );
  check(t("the named animations run"), names === ALL, names);
  // Once every run has ended, coming back to the window plays them all again.
  const replayed = await page.evaluate(async () => {
    document.getAnimations().forEach((a) => a.finish());
    // Their start and end events come with the next frames, as after a real run.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const left = document.getAnimations().filter((a) => a.playState !== "finished").length;
    window.dispatchEvent(new Event("focus"));
    const again = document.getAnimations().filter((a) => a.playState === "running" && a.effect.target.dataset.part !== "enter");
    return `${left}:${[...new Set(again.map((a) => a.animationName))].sort().join()}`;
  });
  check(t("ended runs play again when someone comes back"), replayed === `0:${ALL}`, replayed);
  // A figure left on screen must not keep the page painting: its runs end and play again later.
  const endless = await page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.animationName.startsWith("quarn-") && !Number.isFinite(a.effect.getTiming().iterations))
      .map((a) => a.animationName),
  );
  check(t("every run of the figures ends"), endless.length === 0, endless.join());
  const paused = await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
    const figure = document.querySelector("[data-testid=poses] [data-part=figure]");
    const state = [document.documentElement.hasAttribute("data-quarn-hidden"), getComputedStyle(figure).animationPlayState];
    delete document.visibilityState;
    document.dispatchEvent(new Event("visibilitychange"));
    return [...state, document.documentElement.hasAttribute("data-quarn-hidden")].join();
  });
  check(t("figures pause while the page is hidden"), paused === "true,paused,false", paused);

  if (SHOTS) {
    await page.evaluate(() => document.getAnimations().forEach((a) => a.pause()));
    await page.screenshot({ path: join(SHOTS, `mascot-${theme}.png`), fullPage: true });
  }

  if (theme === "light") {
    await page.evaluate(() => {
      window.quarnAttention.install();
      window.quarnAttention.mark("c1", "input");
      window.quarnAttention.mark("c2", "done");
    });
    await page.waitForFunction(() => document.querySelector("link[rel~=icon]").href.startsWith("data:image/png"));
    const titles = [await page.title()];
    await page.waitForFunction((first) => document.title !== first, titles[0]);
    titles.push(await page.title());
    check(t("the title alternates"), titles.includes("(2) Quarn needs you") && titles.includes("Mascot test page"), titles.join(" / "));
    const pixels = await page.evaluate(async () => {
      const img = new Image();
      img.src = document.querySelector("link[rel~=icon]").href;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const at = (x, y) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)].map((v) => v.toString(16).padStart(2, "0")).join("");
      // Dot centre, the ring above it, and the icon's middle.
      return { size: `${img.width}x${img.height}`, dot: at(46, 18), ring: at(46, 1), middle: at(32, 40) };
    });
    check(t("the tab icon is 64 px with a red dot in a white ring"), pixels.size === "64x64" && pixels.dot === "e5484d" && pixels.ring === "ffffff", JSON.stringify(pixels));
    check(t("the app icon is under the dot"), pixels.middle !== "e5484d" && pixels.middle !== "000000", JSON.stringify(pixels));
    if (SHOTS) {
      await page.evaluate(() => {
        const img = document.createElement("img");
        img.id = "badged";
        img.src = document.querySelector("link[rel~=icon]").href;
        img.style.cssText = "position:fixed;top:8px;right:8px;width:128px;height:128px;image-rendering:pixelated;background:#ddd";
        document.body.appendChild(img);
      });
      await page.locator("#badged").screenshot({ path: join(SHOTS, "attention-icon.png") });
      await page.evaluate(() => document.getElementById("badged").remove());
    }
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    const after = await page.evaluate(() => [document.title, document.querySelector("link[rel~=icon]").getAttribute("href")].join(" "));
    check(t("focus restores the title and the icon"), after === "Mascot test page /icon.svg", after);
  }

  check(t("no errors on the page"), errors.length === 0, errors.join(" | "));
  await context.close();
}

process.exitCode = await runPageTest({
  name: "mascot",
  page: "e2e/mascot.html",
  run: async (url, browser) => {
    for (const theme of THEMES) await run(url, browser, theme);
  },
});
