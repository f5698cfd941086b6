// The service's in-memory store: accounts, devices, tokens, codes, uploads and files.

import { createHash, randomBytes, scrypt, timingSafeEqual } from "node:crypto";
import { promisify } from "node:util";

export interface Settings {
  /** Lifetime of each access token, in seconds (answered as `expiresIn`). */
  tokenLifetimeSec: number;
  /** Added to the service's clock: token expiry and the refresh signature's time use it. */
  clockSkewMs: number;
  /** How far a refresh signature's time may lie from the service's clock. */
  signatureToleranceSec: number;
  /** The chunk size offered for resumable uploads. */
  chunkSize: number;
  edition: "cloud" | "self-hosted";
  needsSetup: boolean;
  /** The code the installer of a self-hosted server shows; `POST /v1/setup/init` needs it. */
  setupToken: string;
  registrationMode: string;
  magicLinkEmail: boolean;
  /** The value of "x-ambrel-dev-key" that makes the code-sending routes echo the code. */
  devKey: string;
  /** Whether e-mailed codes are printed to the service's error output (for `make run`). */
  logCodes: boolean;
  /** The outside providers offered ("google", "apple"). */
  providers: string[];
  /** E-mail domains whose accounts sign in with single sign-on. */
  ssoDomains: string[];
  /** How long a computer's pairing code waits for approval, in seconds. */
  pairingLifetimeSec: number;
  /** Whether passkeys are offered, and the relying party they belong to (the web site's host). */
  passkeys: boolean;
  passkeyRpId: string;
  passkeyRpName: string;
  /**
   * The payment processor the app is told about: "fake" (no processor: the app's test bank sheet
   * stands in for the bank) or "stripe" with `paymentsPublishableKey`.
   */
  paymentsProcessor: string;
  paymentsPublishableKey: string;
}

export const DEFAULT_SETTINGS: Settings = {
  tokenLifetimeSec: 3600,
  clockSkewMs: 0,
  signatureToleranceSec: 300,
  chunkSize: 8 * 1024 * 1024,
  edition: "cloud",
  needsSetup: false,
  setupToken: "local-setup-code",
  registrationMode: "open",
  magicLinkEmail: true,
  devKey: "local-dev",
  logCodes: false,
  providers: ["google", "apple"],
  ssoDomains: ["sso.example"],
  pairingLifetimeSec: 600,
  passkeys: true,
  passkeyRpId: "localhost",
  passkeyRpName: "Quarn AI",
  paymentsProcessor: "fake",
  paymentsPublishableKey: "",
};

export interface UserSeed {
  email: string;
  password: string;
  name: string;
}

export const DEMO_USER: UserSeed = { email: "ada@example.com", password: "correct horse battery", name: "Ada" };

export interface User {
  id: string;
  email: string;
  name: string;
  /** "scrypt$<salt>$<hash>" (base64url), or "" for an account made from an e-mailed code. */
  passwordHash: string;
  createdAt: number;
  /** False while the address waits to be confirmed (the control action "org" asks for it). */
  emailVerified?: boolean;
}

export interface Device {
  id: string;
  userId: string;
  name: string;
  platform: string;
  /** Ed25519 public key, base64url without padding, registered at sign-in. */
  publicKey: string;
  /** The operating system a paired computer reported. */
  os?: string;
  revoked: boolean;
  createdAt: number;
  /** A paired computer's presence as last reported (control action "device-presence"). */
  online?: boolean;
  /** When the presence kept was reported (ms). */
  presenceAt?: number;
  lastSeenAt?: number;
  /** A computer the user stopped the agent on at once. */
  stopped?: boolean;
  /** What a paired computer's helper reports of itself (control action "computer-facts"). */
  facts?: ComputerFacts;
  /** A sign-in's place as the service guessed it, and the row that took its place (control action "sign-ins"). */
  location?: string;
  replacedBy?: string;
}

/** A computer's own report: its system, versions, whether it may be controlled, and who holds its screen. */
export interface ComputerFacts {
  platform?: string;
  version?: string;
  app_version?: string;
  computer_control_supported?: boolean;
  computer_status?: Record<string, unknown> | null;
  screen?: { holder?: string | null };
  /** Why the agent may not run there (a placement reason such as "no_pack" or "low_battery"). */
  blocked?: string;
}

export interface Passkey {
  id: string;
  userId: string;
  name: string;
  /** The authenticator's credential id and COSE public key, base64url. */
  credentialId: string;
  publicKey: string;
  /** The signature counter last seen. */
  counter: number;
  transports?: string[];
  createdAt: number;
  lastUsedAt: number | null;
}

/** The learner profile (`/v1/edu/profile`). */
export interface EduProfile {
  role: "student" | "teacher" | "school" | "guardian" | null;
  level: "middle" | "high" | "college" | "grad" | "pro" | null;
  subjects: string[];
  under13: boolean;
  onboarded: boolean;
}

export interface AccessGrant {
  userId: string;
  deviceId: string;
  expiresAt: number;
}

export interface RefreshGrant {
  deviceId: string;
  used: boolean;
  revoked: boolean;
}

export interface Upload {
  id: string;
  userId: string;
  name: string;
  size: number;
  mime: string | null;
  sessionId: string | null;
  chunks: Buffer[];
  received: number;
}

export interface StoredFile {
  id: string;
  userId: string;
  name: string;
  size: number;
  mime: string | null;
  sessionId: string | null;
  bytes: Buffer;
  createdAt: number;
  /** "in" for what the user sent, "out" for what the agent made. */
  direction?: "in" | "out";
  /** Where it lies on the instance, when a step named it by path. */
  path?: string;
  /** Ranged reads answer "bytes a-b/*", as for a body made while it is sent. */
  unknownTotal?: boolean;
  /** When it was deleted; it may be restored until `restorableUntil`. */
  deletedAt?: number;
  restorableUntil?: number;
}

export const token = (bytes = 24) => randomBytes(bytes).toString("base64url");
export const id = (prefix: string) => prefix + randomBytes(8).toString("hex");

const BASE32 = "abcdefghijklmnopqrstuvwxyz234567";
/** "f_" and 20 characters of a–z and 2–7. */
export function fileId(): string {
  const bytes = randomBytes(20);
  let out = "f_";
  for (const b of bytes) out += BASE32[b & 31];
  return out;
}

export const sha256 = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

/** Tokens are kept by their hash, so the saved store holds nothing that signs anyone in. */
export const tokenKey = (token: string) => createHash("sha256").update(token, "utf8").digest("base64url");

const scryptAsync = promisify(scrypt) as (password: string, salt: Buffer, keylen: number) => Promise<Buffer>;

export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const hash = await scryptAsync(password, salt, 32);
  return `scrypt$${salt.toString("base64url")}$${hash.toString("base64url")}`;
}

// A seeded password is hashed once per process: tests start a service for almost every file.
const seedHashes = new Map<string, Promise<string>>();
function seedHash(password: string): Promise<string> {
  let hash = seedHashes.get(password);
  if (!hash) {
    hash = hashPassword(password).then((stored) => (checked.add(`${stored}\n${tokenKey(password)}`), stored));
    seedHashes.set(password, hash);
  }
  return hash;
}

// Passwords already checked in this process, by stored hash and a hash of the given text: tests
// sign the same account in hundreds of times, and each full check costs tens of milliseconds.
const checked = new Set<string>();

export async function passwordMatches(stored: string, given: unknown): Promise<boolean> {
  const [kind, salt, hash] = stored.split("$");
  if (kind !== "scrypt" || !salt || !hash || typeof given !== "string") return false;
  const key = `${stored}\n${tokenKey(given)}`;
  if (checked.has(key)) return true;
  const want = Buffer.from(hash, "base64url");
  const got = await scryptAsync(given, Buffer.from(salt, "base64url"), want.length);
  if (!timingSafeEqual(got, want)) return false;
  checked.add(key);
  return true;
}

export class State {
  settings: Settings;
  users = new Map<string, User>();
  devices = new Map<string, Device>();
  /** By `tokenKey` of the token. */
  access = new Map<string, AccessGrant>();
  refresh = new Map<string, RefreshGrant>();
  /** Codes sent by e-mail, by lower-cased address. */
  codes = new Map<string, { code: string; expiresAt: number; attempts: number }>();
  /** When codes were sent, by lower-cased address. */
  codeSends = new Map<string, number[]>();
  /** Failed password sign-ins, by lower-cased address. */
  failures = new Map<string, { count: number; since: number }>();
  /** The model connection given when a self-hosted server was set up. */
  setupLlm: Record<string, unknown> | null = null;
  /** By passkey id. */
  passkeys = new Map<string, Passkey>();
  /** By user id; an account without one has the empty profile. */
  eduProfiles = new Map<string, EduProfile>();
  uploads = new Map<string, Upload>();
  files = new Map<string, StoredFile>();

  /** Called after a change that a saved copy of the store should keep. */
  onChange: () => void = () => {};

  constructor(settings: Partial<Settings> = {}) {
    this.settings = { ...DEFAULT_SETTINGS, ...settings };
  }

  changed(): void {
    this.onChange();
  }

  /** The service's clock, in milliseconds. */
  now(): number {
    return Date.now() + this.settings.clockSkewMs;
  }

  async addUser(seed: UserSeed): Promise<User> {
    const passwordHash = seed.password === "" ? "" : await hashPassword(seed.password);
    const user: User = { id: id("usr_"), email: seed.email, name: seed.name, passwordHash, createdAt: this.now() };
    this.users.set(user.id, user);
    return user;
  }

  /** The seeded account as given: made when missing, its password set when it was changed. */
  async ensureUser(seed: UserSeed): Promise<User> {
    let user = this.userByEmail(seed.email);
    if (!user) {
      user = await this.addUser({ ...seed, password: "" });
      user.passwordHash = await seedHash(seed.password);
    } else if (!(await passwordMatches(user.passwordHash, seed.password))) {
      user.passwordHash = await seedHash(seed.password);
    }
    return user;
  }

  userByEmail(email: string): User | undefined {
    const wanted = email.trim().toLowerCase();
    for (const user of this.users.values()) if (user.email.toLowerCase() === wanted) return user;
    return undefined;
  }

  /** The device signing in: the user's device with this key when there is one, else a new one. */
  registerDevice(user: User, info: { name: string; platform: string; publicKey: string }): Device {
    for (const device of this.devices.values()) {
      if (device.userId === user.id && !device.revoked && device.publicKey === info.publicKey) {
        device.name = info.name;
        device.platform = info.platform;
        return device;
      }
    }
    const device: Device = { id: id("dev_"), userId: user.id, ...info, revoked: false, createdAt: this.now() };
    this.devices.set(device.id, device);
    return device;
  }

  /** A new token pair for a device, as the sign-in answer carries it. */
  issue(device: Device): { accessToken: string; refreshToken: string; expiresIn: number } {
    const accessToken = token();
    const refreshToken = token(32);
    const expiresIn = this.settings.tokenLifetimeSec;
    this.access.set(tokenKey(accessToken), { userId: device.userId, deviceId: device.id, expiresAt: this.now() + expiresIn * 1000 });
    this.refresh.set(tokenKey(refreshToken), { deviceId: device.id, used: false, revoked: false });
    return { accessToken, refreshToken, expiresIn };
  }

  accessGrant(token: string): AccessGrant | undefined {
    return this.access.get(tokenKey(token));
  }

  refreshGrant(token: string): RefreshGrant | undefined {
    return this.refresh.get(tokenKey(token));
  }

  /** Ends every token of the given devices. */
  revokeTokens(deviceIds: Set<string>): void {
    for (const [key, grant] of this.access) if (deviceIds.has(grant.deviceId)) this.access.delete(key);
    for (const grant of this.refresh.values()) if (deviceIds.has(grant.deviceId)) grant.revoked = true;
  }

  publicUser(user: User) {
    return { id: user.id, email: user.email, name: user.name, emailVerified: user.emailVerified !== false, createdAt: new Date(user.createdAt).toISOString() };
  }
}
