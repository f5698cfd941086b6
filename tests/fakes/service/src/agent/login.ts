// The "login" answer: the agent signs in on a shop's page in its browser, step by step, each step
// with a picture of the page, so the side panel's replay has a click at known coordinates, an
// element reused by reference, an email typed in the clear and a password that must never show.

import type { Turn } from "./paths";

export const LOGIN_URL = "https://shop.example.com/login";
export const LOGIN_PASSWORD = "hunter2-secret";

/** A drawn sign-in page (1280 × 800) with the step's name on it. */
function picture(label: string): { type: "image_url"; image_url: string } {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="800" viewBox="0 0 1280 800">` +
    `<rect width="1280" height="800" fill="#f4f1ea"/><rect x="440" y="180" width="400" height="440" rx="18" fill="#fff" stroke="#d9d3c7"/>` +
    `<text x="640" y="250" font-family="sans-serif" font-size="30" text-anchor="middle" fill="#222">Sign in to Shop</text>` +
    `<rect x="480" y="380" width="320" height="44" rx="8" fill="#fafafa" stroke="#bbb"/><rect x="480" y="450" width="320" height="44" rx="8" fill="#fafafa" stroke="#bbb"/>` +
    `<rect x="480" y="530" width="320" height="48" rx="10" fill="#3b5bdb"/><text x="640" y="561" font-family="sans-serif" font-size="18" text-anchor="middle" fill="#fff">Sign in</text>` +
    `<text x="640" y="330" font-family="sans-serif" font-size="16" text-anchor="middle" fill="#777">${label}</text></svg>`;
  return { type: "image_url", image_url: `data:image/svg+xml;base64,${Buffer.from(svg).toString("base64")}` };
}

const shot = (label: string, more: Record<string, unknown> = {}) => ({ result: { ok: true, ...more, content: [picture(label)] } });

export async function playLogin(turn: Turn): Promise<void> {
  await turn.say("I'll sign in to the shop for you.\n\n");
  await turn.tool("browser_navigate", { url: LOGIN_URL }, shot("Opened", { url: LOGIN_URL, title: "Sign in · Shop" }));
  await turn.tool("browser_click", { ref: "e12", x: 640, y: 400, element: "Email" }, shot("Email"));
  await turn.tool("browser_type", { ref: "e12", text: "ada@example.com" }, shot("Email typed"));
  await turn.tool("browser_type", { selector: "input[type=password]", text: LOGIN_PASSWORD }, shot("Password typed"));
  await turn.tool("browser_click", { selector: "button[type=submit]" }, shot("Signed in"));
  await turn.say("You're signed in.\n\n");
}
