// The service's in-memory store: accounts, devices, tokens, codes, uploads and files.

import { createHash, randomBytes } from "node:crypto";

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
  registrationMode: string;
  magicLinkEmail: boolean;
  /** The value of "x-ambrel-dev-key" that makes the code-sending routes echo the code. */
  devKey: string;
}

export const DEFAULT_SETTINGS: Settings = {
  tokenLifetimeSec: 3600,
  clockSkewMs: 0,
  signatureToleranceSec: 300,
  chunkSize: 8 * 1024 * 1024,
  edition: "cloud",
  needsSetup: false,
  registrationMode: "open",
  magicLinkEmail: true,
  devKey: "local-dev",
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
  password: string;
  createdAt: number;
}

export interface Device {
  id: string;
  userId: string;
  name: string;
  platform: string;
  /** Ed25519 public key, base64url without padding, registered at sign-in. */
  publicKey: string;
  revoked: boolean;
  createdAt: number;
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

export class State {
  settings: Settings;
  users = new Map<string, User>();
  devices = new Map<string, Device>();
  access = new Map<string, AccessGrant>();
  refresh = new Map<string, RefreshGrant>();
  /** Codes sent by e-mail, by lower-cased address. */
  codes = new Map<string, { code: string; expiresAt: number; attempts: number }>();
  /** Failed password sign-ins, by lower-cased address. */
  failures = new Map<string, { count: number; since: number }>();
  uploads = new Map<string, Upload>();
  files = new Map<string, StoredFile>();

  constructor(settings: Partial<Settings> = {}, users: UserSeed[] = [DEMO_USER]) {
    this.settings = { ...DEFAULT_SETTINGS, ...settings };
    for (const seed of users) this.addUser(seed);
  }

  /** The service's clock, in milliseconds. */
  now(): number {
    return Date.now() + this.settings.clockSkewMs;
  }

  addUser(seed: UserSeed): User {
    const user: User = { id: id("usr_"), email: seed.email, name: seed.name, password: seed.password, createdAt: this.now() };
    this.users.set(user.id, user);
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
    this.access.set(accessToken, { userId: device.userId, deviceId: device.id, expiresAt: this.now() + expiresIn * 1000 });
    this.refresh.set(refreshToken, { deviceId: device.id, used: false, revoked: false });
    return { accessToken, refreshToken, expiresIn };
  }

  /** Ends every token of the given devices. */
  revokeTokens(deviceIds: Set<string>): void {
    for (const [key, grant] of this.access) if (deviceIds.has(grant.deviceId)) this.access.delete(key);
    for (const grant of this.refresh.values()) if (deviceIds.has(grant.deviceId)) grant.revoked = true;
  }

  publicUser(user: User) {
    return { id: user.id, email: user.email, name: user.name, createdAt: new Date(user.createdAt).toISOString() };
  }
}
