import type { ComponentChildren } from "preact";
import type { Route } from "../routes";
import { Shell } from "../ui/layout";
import { useReady } from "../ready";

const texts: Record<string, () => ComponentChildren> = {
  "/pricing": () => (
    <>
      <p>Zelvane is free to use on your own computer. Editing, preview, export and the on-device models cost nothing.</p>
      <p>Cloud services you connect with your own keys are billed by their providers, not by us.</p>
    </>
  ),
  "/privacy": () => (
    <>
      <p>Your projects and media stay on this computer. Zelvane sends nothing about them anywhere unless you use a cloud service.</p>
      <p>Keys you enter are kept protected in your user profile and are only sent to the service they belong to.</p>
      <p>Choose on-device AI in Settings to keep assistant and generation work on this machine.</p>
    </>
  ),
  "/terms": () => (
    <>
      <p>You may use Zelvane to edit and export your own work. You remain the owner of everything you make.</p>
      <p>The software is provided as it is, without warranty. Cloud services you connect have terms of their own.</p>
    </>
  ),
  "/roadmap": () => (
    <ul>
      <li>Remote recording rooms</li>
      <li>More on-device voices and models</li>
      <li>Shared templates</li>
    </ul>
  ),
  "/sponsors": () => <p>Zelvane is made possible by the people and organisations who support its development. Thank you.</p>,
  "/brand": () => (
    <>
      <p>The Zelvane mark is a rounded frame around a play triangle, drawn in our night colour #0C0C10 and accent.</p>
      <p class="brand-row">
        <img src="/logos/zelvane/png/icon-128.png" width={96} height={96} alt="Zelvane mark" />
      </p>
    </>
  ),
  "/welcome": () => (
    <>
      <p class="lead">Edit video on your own computer, with an assistant that does the busy work.</p>
      <p>
        <a class="button primary" href="/projects">
          Open your projects
        </a>
      </p>
    </>
  ),
};

export default function TextPage(props: { route: Route }) {
  useReady(true);
  const body = texts[props.route.path];
  return <Shell heading={props.route.heading}>{body ? body() : null}</Shell>;
}
