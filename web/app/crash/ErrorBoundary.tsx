// Catches a rendering failure below it and shows the crash screen (or a fallback) in place of
// the broken part, so the rest of the window keeps working.

import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";
import { CrashScreen, type CrashVariant } from "./CrashScreen";
import type { CrashReport } from "../../core/crash/report";

export const RETRY_WINDOW_MS = 30_000;
// Control-flow signals of other routers, which a boundary must pass on rather than show.
const PASSED_ON = ["NEXT_REDIRECT", "NEXT_NOT_FOUND", "NEXT_HTTP_ERROR_FALLBACK"];

export interface ErrorBoundaryProps {
  name: string;
  variant?: CrashVariant;
  /** A change clears a caught error (a route boundary uses the path). */
  resetKey?: unknown;
  /** Shown instead of the crash screen; null shows nothing. */
  fallback?: ReactNode;
  onError?: (error: Error, info: { componentStack: string | null; boundary: string }) => void;
  send?: (report: CrashReport) => Promise<void>;
  children?: ReactNode;
}

interface State {
  error: Error | null;
  componentStack: string | null;
  attempt: number;
  lastRetry: number | null;
  retryFailed: boolean;
  resetKey: unknown;
}

/** Any thrown value as an Error: its text, else its JSON form, else its string form. */
export function asError(thrown: unknown): Error {
  if (thrown instanceof Error) return thrown;
  if (typeof thrown === "string") return new Error(thrown);
  let text: string;
  try {
    text = JSON.stringify(thrown) ?? String(thrown);
  } catch {
    text = String(thrown);
  }
  return new Error(text);
}

const passedOn = (error: unknown) => {
  const digest = (error as { digest?: unknown } | null)?.digest;
  return typeof digest === "string" && PASSED_ON.some((p) => digest.startsWith(p));
};

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { error: null, componentStack: null, attempt: 0, lastRetry: null, retryFailed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(thrown: unknown): Partial<State> {
    return { error: passedOn(thrown) ? (thrown as Error) : asError(thrown) };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: State): Partial<State> | null {
    if (Object.is(props.resetKey, state.resetKey)) return null;
    if (!state.error) return { resetKey: props.resetKey };
    return { resetKey: props.resetKey, error: null, componentStack: null, attempt: state.attempt + 1 };
  }

  componentDidCatch(thrown: unknown, info: ErrorInfo): void {
    if (passedOn(thrown)) return;
    const error = asError(thrown);
    const componentStack = info.componentStack ?? null;
    const { name } = this.props;
    console.error(`[quarn] ${name} crashed: ${error.message}\n${error.stack ?? ""}\nComponent stack:${componentStack ?? ""}`);
    window.__quarnErrors?.push(`${name}: ${error.message}`);
    try {
      this.props.onError?.(error, { componentStack, boundary: name });
    } catch (err) {
      console.error("[quarn] onError failed", err);
    }
    const { lastRetry } = this.state;
    this.setState({ componentStack, retryFailed: lastRetry !== null && Date.now() - lastRetry < RETRY_WINDOW_MS });
  }

  retry = (): void => {
    this.setState((s) => ({ error: null, componentStack: null, attempt: s.attempt + 1, lastRetry: Date.now() }));
  };

  render(): ReactNode {
    const { error, componentStack, attempt, retryFailed } = this.state;
    if (error) {
      // Thrown on, so that the boundary above sees it.
      if (passedOn(error)) throw error;
      if (this.props.fallback !== undefined) return this.props.fallback;
      return (
        <CrashScreen
          variant={this.props.variant ?? "screen"}
          error={error}
          boundary={this.props.name}
          componentStack={componentStack}
          retryFailed={retryFailed}
          onRetry={this.retry}
          send={this.props.send}
        />
      );
    }
    return <Fragment key={attempt}>{this.props.children}</Fragment>;
  }
}
